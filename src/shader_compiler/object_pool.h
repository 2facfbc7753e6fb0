// A chunked arena: objects are built in place, never move, and go away all at
// once when the pool is reset or destroyed. Unlike a plain arena it runs the
// objects' destructors then, so what they own (grown operand lists, side
// records) is freed with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Shader {

template <typename T>
class ObjectPool {
public:
    // A chunk holds at least one object.
    explicit ObjectPool(size_t chunk_size_ = 8192) : chunk_size{std::max<size_t>(chunk_size_, 1)} {
        node = &chunks.emplace_back(chunk_size);
    }

    ~ObjectPool() {
        DestroyAll();
    }

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    template <typename... Args>
    [[nodiscard]] T* Create(Args&&... args) {
        if (node->used_objects == node->num_objects) {
            node = &chunks.emplace_back(chunk_size);
        }
        T* const object{node->Slot(node->used_objects)};
        std::construct_at(object, std::forward<Args>(args)...);
        // Counted only once built: a constructor that throws leaves no object.
        ++node->used_objects;
        return object;
    }

    // Same as Create.
    template <typename... Args>
    [[nodiscard]] T* Emplace(Args&&... args) {
        return Create(std::forward<Args>(args)...);
    }

    // Destroys every object. A pool that overflowed its first chunk keeps one
    // chunk as large as all its chunks were; otherwise the first chunk stays.
    void ReleaseContents() {
        if (chunks.empty()) {
            return;
        }
        DestroyAll();
        Chunk& root{chunks.front()};
        if (root.used_objects == root.num_objects) {
            const size_t total{root.num_objects + chunk_size * (chunks.size() - 1)};
            chunks.clear();
            chunks.emplace_back(total);
        } else {
            root.used_objects = 0;
            chunks.erase(chunks.begin() + 1, chunks.end());
        }
        chunks.shrink_to_fit();
        node = &chunks.front();
    }

    void Reset() {
        ReleaseContents();
    }

    // Number of chunks and the capacity of the first one (for tests and
    // statistics).
    [[nodiscard]] size_t NumChunks() const noexcept {
        return chunks.size();
    }
    [[nodiscard]] size_t FirstChunkCapacity() const noexcept {
        return chunks.empty() ? 0 : chunks.front().num_objects;
    }

private:
    struct Chunk {
        explicit Chunk(size_t size)
            : storage{std::allocator<T>{}.allocate(size)}, num_objects{size} {}

        ~Chunk() {
            if (storage != nullptr) {
                std::allocator<T>{}.deallocate(storage, num_objects);
            }
        }

        Chunk(Chunk&& rhs) noexcept
            : storage{std::exchange(rhs.storage, nullptr)},
              used_objects{std::exchange(rhs.used_objects, 0)},
              num_objects{std::exchange(rhs.num_objects, 0)} {}

        Chunk& operator=(Chunk&& rhs) noexcept {
            if (this != &rhs) {
                if (storage != nullptr) {
                    std::allocator<T>{}.deallocate(storage, num_objects);
                }
                storage = std::exchange(rhs.storage, nullptr);
                used_objects = std::exchange(rhs.used_objects, 0);
                num_objects = std::exchange(rhs.num_objects, 0);
            }
            return *this;
        }

        T* Slot(size_t index) noexcept {
            return storage + index;
        }

        T* storage{};
        size_t used_objects{};
        size_t num_objects{};
    };

    // Runs the destructors of every built object, newest chunk first, keeping
    // the used counts (ReleaseContents reads the first chunk's).
    void DestroyAll() noexcept {
        for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
            std::destroy_n(chunk->storage, chunk->used_objects);
        }
    }

    Chunk* node{};
    std::vector<Chunk> chunks;
    size_t chunk_size{};
};

} // namespace Shader
