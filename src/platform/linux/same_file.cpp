// Which names lead to one file, for the exchange log, which must never be
// written over a file the run reads or writes.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/pc.h"

namespace {

// The folder part of `name` ("." when it has none) and its last part.
std::string folder_of(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string last_part_of(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace pc {

bool same_file(const char* name, const char* other)
{
    struct stat a {};
    struct stat b {};
    const bool a_there = ::stat(name, &a) == 0;
    const bool b_there = ::stat(other, &b) == 0;
    if (a_there && b_there)
        return same_inode(a, b);
    if (a_there != b_there)
        return false;
    // Neither is there yet: one file once made when both would be made in
    // the same folder under the same name.
    struct stat folder_a {};
    struct stat folder_b {};
    return last_part_of(name) == last_part_of(other) && ::stat(folder_of(name).c_str(), &folder_a) == 0 &&
        ::stat(folder_of(other).c_str(), &folder_b) == 0 && same_inode(folder_a, folder_b);
}

}  // namespace pc
