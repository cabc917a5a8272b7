#pragma once

namespace pewmark::test {

// A disk that can be made full at will, without root or a small mount: every SQLite file the
// process opens goes through a pass-through layer over the platform's own file access, and while
// the disk is "full" each write is refused with SQLITE_FULL, as the platform layer does on ENOSPC.
// Reads, locks and syncs go on working. The layer is installed as SQLite's default on first use
// and stays for the process; while the disk is not full it changes nothing.
class FullDisk {
public:
    // Installs the layer (once); connections opened afterwards use it.
    static void install();
    static void setFull(bool full);
    static bool isFull();
    // The disk refuses only the next `count` writes, as when other programs free space again at once.
    static void refuseNextWrites(int count);
};

// The disk is full from construction until destruction or until space comes back.
class ScopedFullDisk {
public:
    ScopedFullDisk() {
        FullDisk::install();
        FullDisk::setFull(true);
    }
    ~ScopedFullDisk() { FullDisk::setFull(false); }
    ScopedFullDisk(const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

    void spaceComesBack() { FullDisk::setFull(false); }
};

} // namespace pewmark::test
