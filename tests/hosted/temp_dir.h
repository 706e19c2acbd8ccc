// A directory of the test's own, removed with what is in it.
#ifndef QV715_TESTS_HOSTED_TEMP_DIR_H
#define QV715_TESTS_HOSTED_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
    std::string path;
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv715-hosted-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

#endif
