// Look-only: the site check's mode of the diskette drives. Every diskette,
// on an image or a device, is opened for reading only and taken as a
// program takes it, but nothing is ever formatted, made or written: a blank
// diskette that format= would format is seen as formatted, in memory only,
// and a missing image stays missing.
#pragma once

namespace dos::detail {

void SetLookOnly(bool on);
bool LookOnly();

}  // namespace dos::detail
