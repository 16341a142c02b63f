#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// Pure parsers for the text of the Linux process files, kept apart from the
// reading so that they can be fed with fixtures.

// The pid named by a directory entry of /proc: decimal digits only, within 32 bits.
std::optional<std::uint32_t> parse_pid(std::string_view entry_name);

// The resident set in bytes from the text of /proc/PID/statm ("size resident
// shared text lib data dt", in pages). Nothing when the text is malformed,
// when the product does not fit in 64 bits, or when the process has no
// memory map at all (a kernel thread or a zombie: every field is 0).
std::optional<std::uint64_t> parse_statm_resident_bytes(std::string_view statm,
                                                        std::uint64_t page_size);

// The fields of /proc/PID/statm that a held reading takes, in pages.
struct StatmFields {
    std::uint64_t size = 0;      // field 1, the whole memory map: 0 when there is none
    std::uint64_t resident = 0;  // field 2
    // Field 4, the program's code. It belongs to the memory map, which a
    // process replaces when it executes another program, so it changes then
    // (unless both programs' code has the same number of pages).
    std::uint64_t text = 0;
};

// The fields above from the text of /proc/PID/statm. Nothing when the text is
// malformed or cut short before field 4.
std::optional<StatmFields> parse_statm(std::string_view statm);

// The resident set in bytes of parsed statm fields: nothing for a process
// without a memory map, or when the product does not fit in 64 bits.
std::optional<std::uint64_t> statm_resident_bytes(const StatmFields& fields,
                                                  std::uint64_t page_size);

// The command name from the text of /proc/PID/stat ("pid (comm) state ..."):
// everything between the first "(" and the last ")", since the name itself
// may hold spaces and parentheses. Nothing when the text is malformed.
std::optional<std::string_view> parse_stat_comm(std::string_view stat);

// What the process snapshot takes from one read of /proc/PID/stat.
struct StatFields {
    std::string_view comm;         // field 2, without its parentheses
    char state = 0;                // field 3: 'Z' for a zombie
    std::uint32_t parent_pid = 0;  // field 4
    std::uint64_t start_time = 0;  // field 22: clock ticks after boot
    // Field 24 (pages) times the page size: the count of statm's second
    // field, except that recent kernels add the counters' per-CPU parts in
    // for statm only, so this one may lag by a batch of pages per CPU. Nothing for a process
    // without a memory map (a kernel thread or a zombie: field 23, the virtual size, is 0) or when
    // the product does not fit in 64 bits.
    std::optional<std::uint64_t> resident_bytes;
    // Field 38, the exit signal, is -1 for a thread that does not lead its
    // thread group (the kernel's copy_process): /proc never lists such a
    // thread, but its id opens a folder there all the same. False where the
    // text ends before field 38.
    bool other_thread = false;
};

// The fields above from the text of /proc/PID/stat. The name may hold
// spaces and parentheses, so the fields are counted from the last ")".
// Nothing when the text is malformed or cut short before field 24.
std::optional<StatFields> parse_stat(std::string_view stat, std::uint64_t page_size);

// The last pid that the reader's pid namespace handed out, the fifth field
// of /proc/loadavg ("0.52 0.58 0.59 6/272 3343"). Nothing when malformed.
std::optional<std::uint32_t> parse_loadavg_last_pid(std::string_view loadavg);

// The executable's file name from the target of the /proc/PID/exe link: the
// part after the last "/", without the " (deleted)" that the kernel appends
// once the file has been removed. Empty when the target names no file.
std::string_view executable_file_name(std::string_view exe_link_target);

}  // namespace vantrel
