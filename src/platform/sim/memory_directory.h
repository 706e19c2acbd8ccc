// The current directory of the simulated PC: files held in memory, by name,
// with DOS-like handles.  Tests put files in place before a run, can make a
// file fail its reads, and read back what the program wrote.  As on a real
// file system a handle stays with the file it opened: a file removed while
// open lives on for that handle, nameless, and a file of the same name made
// after it is another file.
#ifndef QV715_SIM_MEMORY_DIRECTORY_H
#define QV715_SIM_MEMORY_DIRECTORY_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

class MemoryDirectory {
public:
    void put(const std::string& name, Bytes content);
    void put(const std::string& name, const std::string& content);
    std::optional<Bytes> get(const std::string& name) const;
    bool exists(const std::string& name) const { return files_.count(name) != 0; }

    // Reads of the file fail (-1) once `offset` bytes have been read from it;
    // offset 0: the file opens but not one byte can be read.
    void fail_reads_at(const std::string& name, size_t offset);
    // The file cannot be created (nor, so, replaced).
    void refuse_create(const std::string& name);
    // The file cannot be removed (a read-only directory).
    void refuse_remove(const std::string& name);
    // Runs `action` once, just before the next create of the file: another
    // process at work in the same directory.
    void before_next_create(const std::string& name, std::function<void()> action);

    int remove(const std::string& name);
    int create_new(const std::string& name);  // FILE_EXISTS (-2) where the name is taken
    int create(const std::string& name);
    int open_read(const std::string& name);
    int read(int handle, uint8_t* buffer, int count);
    int write(int handle, const uint8_t* bytes, int count);
    void close(int handle);
    // Handles still open (the command file stays open to the end of a run).
    int open_handles() const;

private:
    using File = std::shared_ptr<Bytes>;
    struct Handle {
        std::string name;  // as opened
        File file;
        size_t position = 0;
        bool writing = false;
        bool open = false;
    };
    Handle* handle(int h);
    int new_handle(const std::string& name, bool writing);
    bool creating(const std::string& name);

    std::map<std::string, File> files_;
    std::map<std::string, size_t> read_fails_at_;
    std::map<std::string, bool> uncreatable_;
    std::map<std::string, bool> unremovable_;
    std::map<std::string, std::function<void()>> before_create_;
    std::vector<Handle> handles_;
};

}  // namespace sim

#endif
