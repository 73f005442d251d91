#include "programs/file_guards.h"

#include <gtest/gtest.h>

namespace {

using quorvel::platform::FileInfo;
using quorvel::platform::FileKind;
using quorvel::overwrites;

FileInfo file(FileKind kind, std::uint64_t volume, std::uint64_t index, std::uint64_t device = 0) {
    FileInfo info;
    info.kind = kind;
    info.has_identity = true;
    info.volume = volume;
    info.index = index;
    info.device = device;
    return info;
}

// Whether the output would destroy the input: the same regular file or one
// block device under any of its nodes, written over; the same FIFO, fed its
// own records. Files the system cannot name and devices that hold no bytes
// never count.
TEST(SameFileGuard, RefusesOnlyWhatWouldOverwriteTheInput) {
    struct Case {
        const char* name;
        FileInfo output;
        FileInfo input;
        bool refused;
    };
    const FileInfo regular = file(FileKind::regular, 8, 100);
    FileInfo unnamed = regular;
    unnamed.has_identity = false;
    const FileInfo loop0 = file(FileKind::block_device, 5, 300, 0x700);
    const FileInfo loop0_other_node = file(FileKind::block_device, 9, 42, 0x700);
    const FileInfo loop1 = file(FileKind::block_device, 5, 301, 0x701);
    const FileInfo null = file(FileKind::character_device, 5, 4, 0);
    for (const Case& c : {
             Case{"the same regular file", regular, regular, true},
             Case{"a hard link: the same volume and index", file(FileKind::regular, 8, 100), regular, true},
             Case{"another file on the volume", file(FileKind::regular, 8, 101), regular, false},
             Case{"the same index on another volume", file(FileKind::regular, 9, 100), regular, false},
             Case{"files without identity", unnamed, unnamed, false},
             Case{"one block device", loop0, loop0, true},
             Case{"another node of the device", loop0_other_node, loop0, true},
             Case{"another block device", loop1, loop0, false},
             Case{"a device over a file with its numbers", loop0, file(FileKind::regular, 5, 300, 0x700), false},
             Case{"a character device", null, null, false},
             Case{"one FIFO", file(FileKind::pipe, 12, 7), file(FileKind::pipe, 12, 7), true},
             Case{"another pipe", file(FileKind::pipe, 12, 8), file(FileKind::pipe, 12, 7), false},
         }) {
        EXPECT_EQ(overwrites(c.output, c.input), c.refused) << c.name;
    }
}

}  // namespace
