#include "common/history/fax_history.h"
