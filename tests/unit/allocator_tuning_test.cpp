// The allocator settings a long-running program starts itself again with.
#include "allocator_tuning.h"

#include <gtest/gtest.h>

using namespace lingora;

TEST(AllocatorTuning, AddsTheCacheSettingOnceAndKeepsTheUsersOwn) {
    struct Case {
        const char* current;
        std::optional<std::string> tuned;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.tcache_count=0"},
        {"", "glibc.malloc.tcache_count=0"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0"},
        // Already started again, or the user chose a value: nothing to do (and no restart loop).
        {"glibc.malloc.tcache_count=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=7", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tunedMallocSettings(c.current), c.tuned) << (c.current ? c.current : "(unset)");
}
