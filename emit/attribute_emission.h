// Writes the attribute commands whose words changed since the last ones written.
#pragma once

void EmitAttributes();
