/*
 * Puts a pass-through VFS in front of SQLite's default one, so that tests can make writes fail
 * with SQLITE_FULL. Opening a file pairs a shim handle with the platform's handle, and later calls
 * on it are forwarded to that second handle. Only the write path consults the two atomics that the
 * FullDisk setters change. Connections opened before the install keep the VFS they already have.
 */
#include "support/full_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace pewmark::test {

namespace {

std::atomic<bool> g_full{false};
std::atomic<int> g_refusals{0};

// Decides one write and uses up one counted refusal if there is one. While the disk is full it
// returns early and leaves the count alone.
bool refuseThisWrite() {
    if (g_full.load()) {
        return true;
    }
    // A successful exchange leaves `left` at its old value, so a count of 1 drops to 0 and this
    // write is still refused; the next one sees 0 and passes. A failed exchange reloads `left`, so
    // two threads can't use up the same refusal.
    int left = g_refusals.load();
    while (left > 0 && !g_refusals.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}
// Set once by install before the shim is registered; every forwarder below depends on it.
sqlite3_vfs* g_platform = nullptr;

// Our handle, followed in the same allocation by the platform's own handle.
struct ShimFile {
    // Must stay the first member: SQLite hands back a pointer to it, and realOf casts that to the
    // whole ShimFile.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->real;
}

int shimClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
// Refuses before the platform is called, so a refused write leaves no partial data in the file.
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (refuseThisWrite()) {
        return SQLITE_FULL;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file* f, int flags) {
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
// Shared memory calls are forwarded unconditionally, so changes made through the mapping don't
// count as writes here.
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, page);
}

// The entries are positional and must follow the field order of sqlite3_io_methods. Version 3
// tells SQLite that the shared memory and fetch entries are present.
const sqlite3_io_methods kShimMethods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

// SQLite allocates szOsFile bytes for `file`; the platform's handle starts right after the
// ShimFile at their front.
int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // The platform gets its own VFS pointer, not the shim's, since its functions may read their
    // own data from it.
    const int rc = g_platform->xOpen(g_platform, name, shim->real, flags, outFlags);
    // SQLite closes a file only when its methods are set; the platform's are set when it opened.
    shim->base.pMethods = shim->real->pMethods != nullptr ? &kShimMethods : nullptr;
    return rc;
}

// From here on the VFS calls ignore their first argument, which is the shim, and pass g_platform
// in its place.
int shimDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_platform->xDelete(g_platform, name, syncDir);
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_platform->xAccess(g_platform, name, flags, out);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_platform->xFullPathname(g_platform, name, size, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) {
    return g_platform->xDlOpen(g_platform, name);
}
void shimDlError(sqlite3_vfs*, int size, char* out) {
    g_platform->xDlError(g_platform, size, out);
}
void (*shimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_platform->xDlSym(g_platform, handle, symbol);
}
void shimDlClose(sqlite3_vfs*, void* handle) {
    g_platform->xDlClose(g_platform, handle);
}
int shimRandomness(sqlite3_vfs*, int size, char* out) {
    return g_platform->xRandomness(g_platform, size, out);
}
int shimSleep(sqlite3_vfs*, int microseconds) {
    return g_platform->xSleep(g_platform, microseconds);
}
int shimCurrentTime(sqlite3_vfs*, double* out) {
    return g_platform->xCurrentTime(g_platform, out);
}
int shimGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_platform->xGetLastError(g_platform, size, out);
}
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_platform->xCurrentTimeInt64(g_platform, out);
}

// Static storage, because SQLite keeps the pointer after registration instead of copying the
// struct.
sqlite3_vfs g_shim{};

} // namespace

// If the lambda throws, call_once leaves the flag unset, so a later call tries again.
void FullDisk::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A null name finds the current default, so this has to run before the shim takes that
        // place, or the shim would forward to itself.
        g_platform = sqlite3_vfs_find(nullptr);
        if (g_platform == nullptr || g_platform->iVersion < 2) {
            throw std::runtime_error("SQLite has no usable default file layer to wrap");
        }
        g_shim.iVersion = 2;
        // Room for both handles: with a 16-byte ShimFile and a platform handle of 120 bytes,
        // SQLite allocates 136.
        g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_platform->szOsFile;
        g_shim.mxPathname = g_platform->mxPathname;
        g_shim.zName = "pewmark-full-disk";
        g_shim.xOpen = shimOpen;
        g_shim.xDelete = shimDelete;
        g_shim.xAccess = shimAccess;
        g_shim.xFullPathname = shimFullPathname;
        g_shim.xDlOpen = shimDlOpen;
        g_shim.xDlError = shimDlError;
        g_shim.xDlSym = shimDlSym;
        g_shim.xDlClose = shimDlClose;
        g_shim.xRandomness = shimRandomness;
        g_shim.xSleep = shimSleep;
        g_shim.xCurrentTime = shimCurrentTime;
        g_shim.xGetLastError = shimGetLastError;
        g_shim.xCurrentTimeInt64 = shimCurrentTimeInt64;
        // The 1 makes the shim the default, so connections that name no VFS go through it.
        if (sqlite3_vfs_register(&g_shim, 1) != SQLITE_OK) {
            throw std::runtime_error("Cannot install the full-disk file layer");
        }
    });
}

// Clearing the flag also drops counted refusals that are left over; setting it keeps them.
void FullDisk::setFull(bool full) {
    g_full.store(full);
    if (!full) {
        g_refusals.store(0);
    }
}

bool FullDisk::isFull() {
    return g_full.load();
}

// Replaces the count instead of adding to it: 3 followed by 1 leaves one refusal. Zero cancels
// what is pending.
void FullDisk::refuseNextWrites(int count) {
    g_refusals.store(count);
}

} // namespace pewmark::test
