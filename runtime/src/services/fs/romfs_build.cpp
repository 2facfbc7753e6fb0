// Building the RomFS image: one breadth-first scan of the layer folders
// (names and sizes only, no file data), then the directory and file tables
// with their hash tables and the header.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "services/fs/romfs.h"
#include "rt.h"

namespace rt::fs {
namespace {

// One folder of a directory's chain from its layer folder down: a directory
// link whose target is already on the chain would make the scan loop.
struct ChainNode {
    // Device and inode together identify a folder whatever path or link led to it.
    dev_t device;
    ino_t inode;
    std::string path;
    // Shared by all folders below the parent, so a chain costs one node per folder; nodes are
    // const because of that sharing.
    std::shared_ptr<const ChainNode> parent;
};

// One host folder that feeds a merged directory. A directory present in several layers has one
// source for each of them, in layer order.
struct Source {
    uint64_t layer;
    std::string path;
    std::shared_ptr<const ChainNode> chain;
};

// One directory of the merged image. Parent, children and files are indices into the builder's
// lists, not table offsets; the root is index 0 and its own parent.
struct Dir {
    std::string name;
    uint32_t parent = 0;
    uint32_t table_offset = 0;
    std::vector<uint32_t> children;
    std::vector<uint32_t> files;
    std::vector<Source> sources;
};

// One file of the merged image, with the host path of the topmost layer that has it.
struct File {
    std::string name;
    uint32_t parent = 0;
    // Counted from the start of the file data, not of the image; Place adds kRomFsHeadSize where
    // an image offset is needed.
    uint64_t data_offset = 0;
    uint64_t size = 0;
    std::string host_path;
    uint64_t layer = 0;
};

// What one name stands for while a directory's layers are merged: sources are used for a
// directory, the other fields for a file.
struct Entry {
    bool is_directory = false;
    std::vector<Source> sources;
    std::string host_path;
    uint64_t size = 0;
    uint64_t layer = 0;
};

struct LayerCounts {
    size_t replaced = 0;
    size_t added = 0;
};

// 5 aligned to 4 gives 8, and 16 aligned to 16 stays 16.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Both helpers copy the host's byte order and do not grow the vector, which must already reach
// past the field.
void PutU32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
void PutU64(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value) { std::memcpy(&bytes[at], &value, 8); }

const char* KindName(bool is_directory) { return is_directory ? "directory" : "file"; }

// stat follows links, so a link is treated as the file or folder it points to, and a dangling link
// stops the run.
struct stat StatOrStop(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        Fatal("romfs: cannot read %s: %s", path.c_str(), std::strerror(errno));
    }
    return info;
}

// The host folder's entries in listing order ("." and ".." left out).
std::vector<std::string> ListFolder(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        Fatal("romfs: cannot list %s: %s", path.c_str(), std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    return names;
}

// Walks from the containing folder up to its layer folder and stops the run if the new folder is
// already among them. Two links to one folder side by side are allowed, since neither lies above
// the other.
std::shared_ptr<const ChainNode> ExtendChain(const Source& parent, const std::string& path, const struct stat& info) {
    for (const ChainNode* node = parent.chain.get(); node != nullptr; node = node->parent.get()) {
        if (node->device == info.st_dev && node->inode == info.st_ino) {
            Fatal("romfs: the directory link %s leads back to %s, a loop", path.c_str(), node->path.c_str());
        }
    }
    return std::make_shared<const ChainNode>(ChainNode{info.st_dev, info.st_ino, path, parent.chain});
}

// Holds the merged tree while the image is built. Scan fills the directory and file lists, Place
// gives each entry its offsets, and Tables writes the bytes from both, so they must run in that
// order. Layer 0 must exist.
class Builder {
public:
    explicit Builder(const std::vector<std::string>& layers) : layers_(layers), counts_(layers.size()) {}

    void Scan();
    void Place(std::vector<RomFs::HostFile>& host_files, uint64_t& data_end);
    std::vector<uint8_t> Tables(uint64_t meta_offset, std::vector<uint8_t>& head) const;
    void LogSummary(uint64_t image_size) const;

private:
    void MergeSource(const Source& source, std::map<std::string, Entry>& names);
    void AddEntry(std::map<std::string, Entry>& names, const std::string& name, Entry entry);
    std::vector<uint8_t> DirectoryTable(std::vector<uint8_t>& hash_table) const;
    std::vector<uint8_t> FileTable(std::vector<uint8_t>& hash_table) const;

    // A reference, so the caller's list must outlive the builder.
    const std::vector<std::string>& layers_;
    std::vector<LayerCounts> counts_;
    std::vector<Dir> dirs_;
    std::vector<File> files_;
    // Runs parallel to files_; Place fills it and both table writers read it.
    std::vector<uint32_t> file_table_offsets_;
};

// Merges one host entry into the names gathered so far. Layers arrive in rising order, so a later
// file takes over the held one, while a later directory adds its folder to the sources and the
// contents are merged when Scan reaches it.
void Builder::AddEntry(std::map<std::string, Entry>& names, const std::string& name, Entry entry) {
    // try_emplace gets a copy and leaves a name that is already held alone, so entry can still be
    // read below in both cases.
    auto [it, added] = names.try_emplace(name, entry);
    if (added) {
        if (!entry.is_directory && entry.layer != 0) {
            ++counts_[entry.layer].added;
        }
        return;
    }
    Entry& held = it->second;
    if (held.is_directory != entry.is_directory) {
        // For a directory, the last source is the latest layer that contributed to it, and that
        // layer is named in the message.
        const uint64_t held_layer = held.is_directory ? held.sources.back().layer : held.layer;
        const std::string& path = entry.is_directory ? entry.sources.front().path : entry.host_path;
        Fatal("romfs: %s is a %s in one layer and a %s in %s", path.c_str(), KindName(entry.is_directory),
              KindName(held.is_directory), layers_[held_layer].c_str());
    }
    // Directories are not counted; the layer counts cover files only.
    if (entry.is_directory) {
        held.sources.push_back(entry.sources.front());
        return;
    }
    held.host_path = entry.host_path;
    held.size = entry.size;
    held.layer = entry.layer;
    // The count goes to the layer that wins. A file that layer 1 adds and layer 2 replaces counts
    // as added for layer 1 and as replaced for layer 2.
    if (entry.layer != 0) {
        ++counts_[entry.layer].replaced;
    }
}

void Builder::MergeSource(const Source& source, std::map<std::string, Entry>& names) {
    for (const std::string& name : ListFolder(source.path)) {
        const std::string path = source.path + "/" + name;
        const struct stat info = StatOrStop(path);
        Entry entry;
        if (S_ISDIR(info.st_mode)) {
            entry.is_directory = true;
            entry.sources.push_back({source.layer, path, ExtendChain(source, path, info)});
        } else if (S_ISREG(info.st_mode)) {
            entry.host_path = path;
            entry.size = static_cast<uint64_t>(info.st_size);
            entry.layer = source.layer;
        } else {
            continue; // sockets, devices, pipes: not part of the data
        }
        AddEntry(names, name, std::move(entry));
    }
}

// Builds the merged tree level by level from the layer roots. Each directory's entries come out
// sorted by name, so the image does not depend on the order in which the host lists a folder.
void Builder::Scan() {
    Dir root;
    for (uint64_t layer = 0; layer < layers_.size(); ++layer) {
        const struct stat info = StatOrStop(layers_[layer]);
        // Each layer's chain starts without a parent, so loops are looked for within one layer
        // only.
        auto chain = std::make_shared<const ChainNode>(ChainNode{info.st_dev, info.st_ino, layers_[layer], nullptr});
        root.sources.push_back({layer, layers_[layer], std::move(chain)});
    }
    dirs_.push_back(std::move(root));
    // The list grows while it is walked, so it ends in breadth-first order.
    for (size_t index = 0; index < dirs_.size(); ++index) {
        std::map<std::string, Entry> names; // byte-wise order
        // A copy, not a reference. Keep it so that the sources do not depend on an element of
        // dirs_, which moves when the list grows.
        const std::vector<Source> sources = dirs_[index].sources;
        for (const Source& source : sources) {
            MergeSource(source, names);
        }
        for (auto& [name, entry] : names) {
            if (entry.is_directory) {
                // The current size is the index the new directory gets from the push_back below,
                // so the index must be taken first.
                dirs_[index].children.push_back(static_cast<uint32_t>(dirs_.size()));
                dirs_.push_back(Dir{name, static_cast<uint32_t>(index), 0, {}, {}, std::move(entry.sources)});
            } else {
                dirs_[index].files.push_back(static_cast<uint32_t>(files_.size()));
                files_.push_back(File{name, static_cast<uint32_t>(index), 0, entry.size, entry.host_path, entry.layer});
            }
        }
    }
}

// Fixes the table offset of each directory and file and the place of each file's data, and fills
// the list that reads use. data_end becomes the end of the last file's data, without padding.
void Builder::Place(std::vector<RomFs::HostFile>& host_files, uint64_t& data_end) {
    uint64_t table_offset = 0;
    for (Dir& dir : dirs_) {
        dir.table_offset = static_cast<uint32_t>(table_offset);
        // An entry is a 0x18-byte record plus its name padded to 4 bytes. The root with its empty
        // name takes 0x18, and a following "abcde" takes 0x18 + 8 = 0x20, so the third entry
        // starts at 0x38.
        table_offset += 0x18 + AlignUp(dir.name.size(), 4);
    }
    // The sum is kept in 64 bits, so the check still sees a table whose offsets were cut by the
    // 32-bit casts above, and stops before they are used.
    if (table_offset > kRomFsNone) {
        Fatal("romfs: the directory table passes 4 GiB");
    }
    table_offset = 0;
    data_end = 0;
    for (File& file : files_) {
        file_table_offsets_.push_back(static_cast<uint32_t>(table_offset));
        table_offset += 0x20 + AlignUp(file.name.size(), 4);
        // File data starts on 16-byte boundaries: files of 5 and 10 bytes lie at 0 and 16, and
        // data_end is then 26.
        file.data_offset = AlignUp(data_end, 16);
        data_end = file.data_offset + file.size;
        // Cutting off the layer folder leaves the name with its leading "/", which holds because
        // the constructor dropped trailing separators.
        const size_t folder_length = layers_[file.layer].size();
        host_files.push_back(RomFs::HostFile{file.host_path, file.host_path.substr(folder_length),
                                             kRomFsHeadSize + file.data_offset, file.size, {}});
    }
    if (table_offset > kRomFsNone) {
        Fatal("romfs: the file table passes 4 GiB");
    }
}

// Writes the directory records and threads them into the hash table passed in, which must arrive
// filled with 0xFF. Offsets come from Place, and the size is summed by the same formula.
std::vector<uint8_t> Builder::DirectoryTable(std::vector<uint8_t>& hash_table) const {
    size_t size = 0;
    for (const Dir& dir : dirs_) {
        size += 0x18 + AlignUp(dir.name.size(), 4);
    }
    std::vector<uint8_t> table(size, 0);
    const uint32_t buckets = static_cast<uint32_t>(hash_table.size() / 4);
    for (size_t index = 0; index < dirs_.size(); ++index) {
        const Dir& dir = dirs_[index];
        const uint32_t at = dir.table_offset;
        const uint32_t parent_offset = dirs_[dir.parent].table_offset;
        // A folder's children are appended together, so its next sibling is
        // the next directory of the list when that has the same parent.
        const bool has_sibling = index != 0 && index + 1 < dirs_.size() && dirs_[index + 1].parent == dir.parent;
        // The root is left out above because it is its own parent: its first child has parent 0
        // too and would pass for its sibling.
        const uint32_t sibling = has_sibling ? dirs_[index + 1].table_offset : kRomFsNone;
        PutU32(table, at + 0x00, parent_offset);
        PutU32(table, at + 0x04, sibling);
        // Links only the first child; the others are reached through the sibling fields.
        PutU32(table, at + 0x08, dir.children.empty() ? kRomFsNone : dirs_[dir.children.front()].table_offset);
        PutU32(table, at + 0x0C, dir.files.empty() ? kRomFsNone : file_table_offsets_[dir.files.front()]);
        const uint32_t bucket = RomFsHash(parent_offset, dir.name) % buckets;
        // The bucket's old head becomes this record's next link before the record takes its place
        // as head. In the reverse order the record would point to itself and the rest of the chain
        // would be lost. An empty bucket passes on kRomFsNone, which ends the chain.
        std::memcpy(&table[at + 0x10], &hash_table[bucket * 4], 4);
        PutU32(hash_table, bucket * 4, at);
        PutU32(table, at + 0x14, static_cast<uint32_t>(dir.name.size()));
        std::memcpy(&table[at + 0x18], dir.name.data(), dir.name.size());
    }
    return table;
}

// Does for files what DirectoryTable does for directories, with 0x20-byte records that also hold
// the data's offset and size.
std::vector<uint8_t> Builder::FileTable(std::vector<uint8_t>& hash_table) const {
    size_t size = 0;
    for (const File& file : files_) {
        size += 0x20 + AlignUp(file.name.size(), 4);
    }
    std::vector<uint8_t> table(size, 0);
    const uint32_t buckets = static_cast<uint32_t>(hash_table.size() / 4);
    for (size_t index = 0; index < files_.size(); ++index) {
        const File& file = files_[index];
        const uint32_t at = file_table_offsets_[index];
        const uint32_t parent_offset = dirs_[file.parent].table_offset;
        // Scan appends all files of one directory together, so the next file is a sibling exactly
        // when its parent is the same.
        const bool has_sibling = index + 1 < files_.size() && files_[index + 1].parent == file.parent;
        PutU32(table, at + 0x00, parent_offset);
        PutU32(table, at + 0x04, has_sibling ? file_table_offsets_[index + 1] : kRomFsNone);
        PutU64(table, at + 0x08, file.data_offset);
        PutU64(table, at + 0x10, file.size);
        const uint32_t bucket = RomFsHash(parent_offset, file.name) % buckets;
        std::memcpy(&table[at + 0x18], &hash_table[bucket * 4], 4);
        PutU32(hash_table, bucket * 4, at);
        PutU32(table, at + 0x1C, static_cast<uint32_t>(file.name.size()));
        std::memcpy(&table[at + 0x20], file.name.data(), file.name.size());
    }
    return table;
}

// Returns the four tables as one block to be placed at meta_offset, and fills head with the header
// padded by zeros to kRomFsHeadSize.
std::vector<uint8_t> Builder::Tables(uint64_t meta_offset, std::vector<uint8_t>& head) const {
    // Four bytes per bucket, all 0xFF, so each bucket starts out as kRomFsNone.
    std::vector<uint8_t> dir_hash(4 * HashTableCount(static_cast<uint32_t>(dirs_.size())), 0xFF);
    std::vector<uint8_t> file_hash(4 * HashTableCount(static_cast<uint32_t>(files_.size())), 0xFF);
    const std::vector<uint8_t> dir_table = DirectoryTable(dir_hash);
    const std::vector<uint8_t> file_table = FileTable(file_hash);

    const uint64_t dir_table_offset = meta_offset + dir_hash.size();
    const uint64_t file_hash_offset = dir_table_offset + dir_table.size();
    const uint64_t file_table_offset = file_hash_offset + file_hash.size();
    head.assign(kRomFsHeadSize, 0);
    // Ten 64-bit fields make the 0x50 bytes that the first field states. The last field is where
    // file data begins, the base for the data offsets in the file table.
    const uint64_t header[10] = {kRomFsHeaderSize, meta_offset,       dir_hash.size(),  dir_table_offset,
                                 dir_table.size(), file_hash_offset,  file_hash.size(), file_table_offset,
                                 file_table.size(), kRomFsHeadSize};
    std::memcpy(head.data(), header, sizeof(header));

    std::vector<uint8_t> meta;
    meta.reserve(dir_hash.size() + dir_table.size() + file_hash.size() + file_table.size());
    using Part = const std::vector<uint8_t>*;
    // This order must match the offsets computed above: directory hash, directory table, file
    // hash, file table.
    for (Part part : {Part{&dir_hash}, Part{&dir_table}, Part{&file_hash}, Part{&file_table}}) {
        meta.insert(meta.end(), part->begin(), part->end());
    }
    return meta;
}

void Builder::LogSummary(uint64_t image_size) const {
    Log("romfs %s: %zu directories, %zu files, image 0x%llx bytes", layers_[0].c_str(), dirs_.size(), files_.size(),
        static_cast<unsigned long long>(image_size));
    // Starts at 1 because the base folder has no counts of its own.
    for (size_t layer = 1; layer < layers_.size(); ++layer) {
        Log("romfs: mod layer %s: %zu files replaced, %zu added", layers_[layer].c_str(), counts_[layer].replaced,
            counts_[layer].added);
    }
}

} // namespace

// For 20 entries the search starts at 21, which 3 divides, and ends at 23. An even count below 19
// goes up by one, so 4 gives 5.
uint32_t HashTableCount(uint32_t entries) {
    if (entries < 3) {
        return 3;
    }
    if (entries < 19) {
        return entries | 1;
    }
    uint32_t count = entries | 1;
    const auto divisible = [](uint32_t value) {
        for (uint32_t prime : {3u, 5u, 7u, 11u, 13u, 17u}) {
            if (value % prime == 0) {
                return true;
            }
        }
        return false;
    };
    while (divisible(count)) {
        count += 2;
    }
    return count;
}

uint32_t RomFsHash(uint32_t parent_offset, const std::string& name) {
    uint32_t hash = parent_offset ^ 0x75BCD15u;
    for (const char c : name) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the hash's
        // upper bits where char is signed.
        hash = ((hash >> 5) | (hash << 27)) ^ static_cast<uint8_t>(c);
    }
    return hash;
}

// "mods/a//" becomes "mods/a".
std::string NormaliseLayerFolder(const std::string& folder) {
    std::string normal = folder;
    while (!normal.empty() && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

// Builds the whole image layout without opening any data file. The normalised list is a local that
// outlives the builder, which refers to it.
RomFs::RomFs(const std::vector<std::string>& layer_folders, bool trace_reads) : trace_reads_(trace_reads) {
    std::vector<std::string> layers;
    for (const std::string& folder : layer_folders) {
        layers.push_back(NormaliseLayerFolder(folder));
    }
    Builder builder(layers);
    builder.Scan();
    uint64_t data_end = 0;
    builder.Place(files_, data_end);
    // The tables follow the data at the next multiple of 4: data ending at 26 gives 0x200 + 26 =
    // 538, rounded up to 540.
    meta_offset_ = AlignUp(kRomFsHeadSize + data_end, 4);
    meta_ = builder.Tables(meta_offset_, head_);
    image_size_ = meta_offset_ + meta_.size();
    builder.LogSummary(image_size_);
}

} // namespace rt::fs
