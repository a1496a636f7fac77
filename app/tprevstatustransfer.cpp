/*
 * Allocates the line record at construction, so PrevStatusLB can be dereferenced before any run.
 */
#include "tprevstatustransfer.h"

TPrevStatusTransfer::TPrevStatusTransfer() : PrevStatusLB(std::make_unique<TListBoxData>()) {}
