# The nesting index against the literal parent pass.
