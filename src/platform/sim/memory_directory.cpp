/*
 * Keeps named files in memory and serves them through numbered handles, with failures that a test
 * can arrange beforehand. The directory and its open handles share each file's bytes, so a write
 * through one handle shows in the others on that file. Both ways of creating a file pass through
 * creating(), which runs a pending action and then applies any refusal; put() goes round both.
 */
#include "platform/sim/memory_directory.h"

#include <algorithm>

#include "platform/pc.h"

namespace sim {

// DOS hands out 0 to 4 to the standard devices; files start at 5.
static const int FIRST_FILE_HANDLE = 5;

void MemoryDirectory::put(const std::string& name, Bytes content)
{
    // Installs a new buffer: handles already open keep the old content.
    files_[name] = std::make_shared<Bytes>(std::move(content));
}

void MemoryDirectory::put(const std::string& name, const std::string& content)
{
    put(name, Bytes(content.begin(), content.end()));
}

std::optional<Bytes> MemoryDirectory::get(const std::string& name) const
{
    auto it = files_.find(name);
    if (it == files_.end())
        return std::nullopt;
    return *it->second;
}

void MemoryDirectory::fail_reads_at(const std::string& name, size_t offset) { read_fails_at_[name] = offset; }

void MemoryDirectory::refuse_create(const std::string& name) { uncreatable_[name] = true; }

void MemoryDirectory::refuse_remove(const std::string& name) { unremovable_[name] = true; }

void MemoryDirectory::before_next_create(const std::string& name, std::function<void()> action)
{
    before_create_[name] = std::move(action);
}

MemoryDirectory::Handle* MemoryDirectory::handle(int h)
{
    // Handle 5 is index 0; the standard handles 0 to 4 come out negative and are rejected.
    const int index = h - FIRST_FILE_HANDLE;
    if (index < 0 || index >= static_cast<int>(handles_.size()) || !handles_[index].open)
        return nullptr;
    return &handles_[index];
}

int MemoryDirectory::new_handle(const std::string& name, bool writing)
{
    // The name must already be in files_, or the lookup would add a null entry. Closed slots are
    // not reused, so an old handle number stays invalid.
    handles_.push_back({name, files_[name], 0, writing, true});
    return FIRST_FILE_HANDLE + static_cast<int>(handles_.size()) - 1;
}

// Lets the other process act first; false when the file may not be made.
bool MemoryDirectory::creating(const std::string& name)
{
    auto hook = before_create_.find(name);
    if (hook != before_create_.end()) {
        // Taken out and erased before it runs, so the action can itself create this name or set
        // another action without running twice.
        auto action = std::move(hook->second);
        before_create_.erase(hook);
        action();
    }
    return uncreatable_.count(name) == 0;
}

int MemoryDirectory::remove(const std::string& name)
{
    if (unremovable_.count(name))
        return -1;
    return files_.erase(name) ? 0 : -1;
}

int MemoryDirectory::create_new(const std::string& name)
{
    if (!creating(name))
        return -1;
    // Looked up after creating(), so a file that the action has just made is reported as existing.
    if (exists(name))
        return pc::FILE_EXISTS;
    files_[name] = std::make_shared<Bytes>();
    return new_handle(name, true);
}

int MemoryDirectory::create(const std::string& name)
{
    if (!creating(name))
        return -1;
    // Emptied in place, so handles already open on the file see it shrink.
    if (exists(name))
        files_[name]->clear();
    else
        files_[name] = std::make_shared<Bytes>();
    return new_handle(name, true);
}

int MemoryDirectory::open_read(const std::string& name)
{
    if (!exists(name))
        return -1;
    return new_handle(name, false);
}

int MemoryDirectory::read(int h, uint8_t* buffer, int count)
{
    Handle* f = handle(h);
    if (!f || f->writing || count < 0)
        return -1;
    const Bytes& content = *f->file;
    size_t end = content.size();
    auto fail = read_fails_at_.find(f->name);
    if (fail != read_fails_at_.end()) {
        if (f->position >= fail->second)
            return -1;
        // With a failure at 4 in a 10-byte file, a read of 8 returns 4 bytes and the next returns
        // -1.
        end = std::min(end, fail->second);
    }
    // The inner min keeps the subtraction from wrapping when the file was emptied behind this
    // handle's position.
    const size_t n = std::min(static_cast<size_t>(count), end - std::min(end, f->position));
    std::copy_n(content.begin() + static_cast<long>(f->position), n, buffer);
    f->position += n;
    return static_cast<int>(n);
}

// At the handle's own position, as a write to a file does: two handles on
// one file write over each other.
int MemoryDirectory::write(int h, const uint8_t* bytes, int count)
{
    Handle* f = handle(h);
    if (!f || !f->writing || count < 0)
        return -1;
    Bytes& content = *f->file;
    const size_t end = f->position + static_cast<size_t>(count);
    // If another handle emptied the file, the gap before this position fills with zeros.
    if (content.size() < end)
        content.resize(end);
    std::copy_n(bytes, count, content.begin() + static_cast<long>(f->position));
    f->position = end;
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
