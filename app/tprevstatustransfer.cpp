#include "tprevstatustransfer.h"

TPrevStatusTransfer::TPrevStatusTransfer() = default;
