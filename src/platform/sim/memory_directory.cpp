#include "platform/sim/memory_directory.h"

#include <algorithm>

namespace sim {

// DOS hands out 0 to 4 to the standard devices; files start at 5.
static const int FIRST_FILE_HANDLE = 5;

void MemoryDirectory::put(const std::string& name, Bytes content) { files_[name] = std::move(content); }

void MemoryDirectory::put(const std::string& name, const std::string& content)
{
    put(name, Bytes(content.begin(), content.end()));
}

std::optional<Bytes> MemoryDirectory::get(const std::string& name) const
{
    auto it = files_.find(name);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

void MemoryDirectory::fail_reads_at(const std::string& name, size_t offset) { read_fails_at_[name] = offset; }

void MemoryDirectory::refuse_create(const std::string& name) { uncreatable_[name] = true; }

MemoryDirectory::Handle* MemoryDirectory::handle(int h)
{
    const int index = h - FIRST_FILE_HANDLE;
    if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index].open)
        return nullptr;
    return &handles_[index];
}

int MemoryDirectory::remove(const std::string& name) { return files_.erase(name) ? 0 : -1; }

int MemoryDirectory::create(const std::string& name)
{
    if (uncreatable_.count(name))
        return -1;
    files_[name].clear();
    handles_.push_back({name, 0, true, true});
    return FIRST_FILE_HANDLE + static_cast<int>(handles_.size()) - 1;
}

int MemoryDirectory::open_read(const std::string& name)
{
    if (!exists(name))
        return -1;
    handles_.push_back({name, 0, false, true});
    return FIRST_FILE_HANDLE + static_cast<int>(handles_.size()) - 1;
}

int MemoryDirectory::read(int h, uint8_t* buffer, int count)
{
    Handle* f = handle(h);
    if (!f || f->writing || count < 0)
        return -1;
    const Bytes& content = files_[f->name];
    size_t end = content.size();
    auto fail = read_fails_at_.find(f->name);
    if (fail != read_fails_at_.end()) {
        if (f->position >= fail->second)
            return -1;
        end = std::min(end, fail->second);
    }
    const size_t n = std::min(static_cast<size_t>(count), end - std::min(end, f->position));
    std::copy_n(content.begin() + static_cast<long>(f->position), n, buffer);
    f->position += n;
    return static_cast<int>(n);
}

int MemoryDirectory::write(int h, const uint8_t* bytes, int count)
{
    Handle* f = handle(h);
    if (!f || !f->writing || count < 0)
        return -1;
    Bytes& content = files_[f->name];
    content.insert(content.end(), bytes, bytes + count);
    f->position += static_cast<size_t>(count);
    return count;
}

void MemoryDirectory::close(int h)
{
    if (Handle* f = handle(h))
        f->open = false;
}

int MemoryDirectory::open_handles() const
{
    return static_cast<int>(
        std::count_if(handles_.begin(), handles_.end(), [](const Handle& f) { return f.open; }));
}

}  // namespace sim
