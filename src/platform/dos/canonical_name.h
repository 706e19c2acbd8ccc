// A file name as DOS resolves it, for telling whether two names lead to one
// file: TRUENAME (INT 21h AH=60h, DOS 3 and later), or else the name made
// absolute from the current drive and directory, in upper case.
#ifndef QV715_PLATFORM_DOS_CANONICAL_NAME_H
#define QV715_PLATFORM_DOS_CANONICAL_NAME_H

namespace dos {

// A drive, a colon, a backslash, a current directory of 64, a backslash and
// a name of 79 (the longest the log takes; the run's own names are short):
// TRUENAME's 128 bytes and the longest name made by hand both fit.
const int CANONICAL_CAPACITY = 2 + 1 + 64 + 1 + 79 + 1;

// `name` made canonical into `out` (CANONICAL_CAPACITY bytes): by TRUENAME
// where the DOS has it, else by hand.
void canonical_name(const char* name, char* out);
// By hand only: the drive (the current one unless the name has one), the
// current directory of that drive unless the name starts at the root, then
// the name, all in upper case with '/' as '\'.  "." and ".." stay as given.
void name_made_absolute(const char* name, char* out);

}  // namespace dos

#endif
