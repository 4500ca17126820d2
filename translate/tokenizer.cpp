#include "translate/tokenizer.h"
