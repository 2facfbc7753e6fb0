#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "common/slot_vector.h"

namespace {

using Common::SlotId;
using Common::SlotVector;

// Counts constructions and destructions of live objects; a moved-from
// object still counts as one that must be destroyed once.
struct Counted {
    static inline int alive = 0;
    static inline int destroyed = 0;

    explicit Counted(int value_) : value{value_} {
        ++alive;
    }
    Counted(Counted&& other) noexcept : value{other.value} {
        ++alive;
    }
    ~Counted() {
        --alive;
        ++destroyed;
    }
    int value;
};

std::vector<u32> Indices(SlotVector<Counted>& slots) {
    std::vector<u32> result;
    for (const auto [id, element] : slots) {
        EXPECT_EQ(element, &slots[id]);
        result.push_back(id.index);
    }
    return result;
}

TEST(SlotVector, IdsComeOutInGrowthOrderAndErasedIdIsReusedFirst) {
    SlotVector<Counted> slots;
    std::vector<u32> ids;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(slots.Insert(i).index);
    }
    EXPECT_EQ(ids, (std::vector<u32>{0, 1, 3, 2, 7, 6, 5, 4}));
    slots.Erase(SlotId{5});
    EXPECT_EQ(slots.Insert(100).index, 5u);
    EXPECT_EQ(slots[SlotId{5}].value, 100);
    // The next growth hands out its highest new index first.
    EXPECT_EQ(slots.Insert(101).index, 15u);
}

TEST(SlotVector, InvalidIdIsAllOnesAndZeroIsValid) {
    EXPECT_FALSE(static_cast<bool>(SlotId{}));
    EXPECT_EQ(SlotId{}.index, 0xFFFFFFFFu);
    EXPECT_TRUE(static_cast<bool>(SlotId{0}));
    std::unordered_set<SlotId> keys{SlotId{0}, SlotId{1}, SlotId{0}};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(SlotVector, AccessIgnoresTheTopBitOfTheId) {
    SlotVector<Counted> slots;
    const SlotId id = slots.Insert(7);
    EXPECT_EQ(slots[SlotId{id.index | 0x80000000u}].value, 7);
}

TEST(SlotVector, EmptyVectorIteratesNothing) {
    SlotVector<Counted> slots;
    EXPECT_EQ(slots.begin(), slots.end());
    size_t visited = 0;
    for ([[maybe_unused]] const auto& element : slots) ++visited;
    EXPECT_EQ(visited, 0u);
}

// Random inserts and erases checked against a map from id to value:
// growth keeps each live element at its index and value, iteration yields
// exactly the live ids ascending, each element is destroyed exactly once.
TEST(SlotVector, AgreesWithAMapModelAndDestroysEachElementOnce) {
    Counted::alive = 0;
    Counted::destroyed = 0;
    {
        SlotVector<Counted> slots;
        std::map<u32, int> model;
        u32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int step = 0; step < 20000; ++step) {
            if (model.empty() || next() % 3 != 0) {
                const int value = static_cast<int>(next());
                const SlotId id = slots.Insert(value);
                ASSERT_FALSE(model.contains(id.index)) << "id handed out twice";
                model[id.index] = value;
            } else {
                auto it = model.begin();
                std::advance(it, next() % model.size());
                slots.Erase(SlotId{it->first});
                model.erase(it);
            }
            ASSERT_EQ(slots.size(), model.size());
            ASSERT_EQ(Counted::alive, static_cast<int>(model.size()));
        }
        std::vector<u32> expected;
        for (const auto& [index, value] : model) {
            expected.push_back(index);
            EXPECT_EQ(slots[SlotId{index}].value, value);
        }
        EXPECT_EQ(Indices(slots), expected);
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(SlotVector, DestructorReleasesOwnedResources) {
    // Under the address sanitizer a missed destructor shows as a leak.
    SlotVector<std::string> slots;
    std::vector<SlotId> ids;
    for (int i = 0; i < 100; ++i) {
        ids.push_back(slots.Insert(std::string(64, static_cast<char>('a' + i % 26))));
    }
    for (size_t i = 0; i < ids.size(); i += 3) {
        slots.Erase(ids[i]);
    }
    EXPECT_EQ(slots[ids[1]], std::string(64, 'b'));
}

// A cache element holding four handles, like a sampler, destroys the ones
// that are set, last member first, when its slot is destroyed.
struct FourHandleElement {
    static inline std::vector<int>* destroyed_handles = nullptr;
    int handles[4];
    FourHandleElement(int a, int b, int c, int d) : handles{a, b, c, d} {}
    FourHandleElement(FourHandleElement&& other) noexcept {
        for (int i = 0; i < 4; ++i) {
            handles[i] = std::exchange(other.handles[i], 0);
        }
    }
    ~FourHandleElement() {
        for (int i = 3; i >= 0; --i) {
            if (handles[i] != 0) {
                destroyed_handles->push_back(handles[i]);
            }
        }
    }
};

TEST(SlotVector, ElementDestructorsRunOnEraseAndOnDestructionNotOnGrowth) {
    std::vector<int> destroyed;
    FourHandleElement::destroyed_handles = &destroyed;
    {
        SlotVector<FourHandleElement> slots;
        const SlotId first = slots.Insert(1, 0, 3, 4);
        (void)slots.Insert(5, 6, 7, 8);
        (void)slots.Insert(9, 10, 11, 12); // grows: moves, no handle destroyed
        EXPECT_TRUE(destroyed.empty());
        slots.Erase(first);
        EXPECT_EQ(destroyed, (std::vector<int>{4, 3, 1}));
        destroyed.clear();
    }
    // Remaining live slots in ascending index order: 1 then 3.
    EXPECT_EQ(destroyed, (std::vector<int>{8, 7, 6, 5, 12, 11, 10, 9}));
    FourHandleElement::destroyed_handles = nullptr;
}

} // namespace
