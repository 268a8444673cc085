#include "records/found_list.h"

#include <cstdlib>

#include "base/messages.h"
#include "base/pools.h"

namespace tolvan {

namespace {

// A block of the main pool aligned for pointers and integers (the pool
// hands out unaligned bytes). nullptr when the pool refuses.
void* alignedPoolBlock(size_t bytes) {
    constexpr size_t kAlign = alignof(std::max_align_t);
    void* p = intMalloc(bytes + kAlign);
    if (!p) return nullptr;
    auto a = reinterpret_cast<uintptr_t>(p);
    a = (a + kAlign - 1) & ~uintptr_t(kAlign - 1);
    return reinterpret_cast<void*>(a);
}

}  // namespace

os::EntryRef entryRefOf(const FileEntry& e, std::string& scratch) {
    const char* name = e.pName;
    size_t len = std::strlen(name);
    // Only the walk's entries carry the flag byte (and a directory).
    if (e.dir == os::kNoDir) return {os::kNoDir, std::string_view(name, len)};
    if (name[len + 2] == 1) return {e.dir, std::string_view(name + len + 3)};
    if (std::memchr(name, '/', len) == nullptr) return {e.dir, std::string_view(name, len)};
    scratch.assign(name, len);
    for (char& c : scratch)
        if (c == '/') c = '\\';
    return {e.dir, scratch};
}

DirStamp dirStampOf(const char* pDirName) {
    const char* p = pDirName + std::strlen(pDirName) + 1;
    DirStamp s;
    std::memcpy(&s.date, p, 2);
    std::memcpy(&s.time, p + 2, 2);
    std::memcpy(&s.attributes, p + 4, 4);
    std::memcpy(&s.eaSize, p + 8, 4);
    std::memcpy(&s.traverse, p + 12, 2);
    return s;
}

void writeDirStamp(char* p, const DirStamp& s) {
    std::memcpy(p, &s.date, 2);
    std::memcpy(p + 2, &s.time, 2);
    std::memcpy(p + 4, &s.attributes, 4);
    std::memcpy(p + 8, &s.eaSize, 4);
    std::memcpy(p + 12, &s.traverse, 2);
}

long hexValue(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    long v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + d;
    }
    return v;
}

namespace {
long decField(const char* rec, size_t pos, size_t len) {
    long v = 0;
    bool neg = false;
    for (size_t i = pos; i < pos + len; ++i) {
        char c = rec[i];
        if (c == '-')
            neg = true;
        else if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}
}  // namespace

uint32_t recAttributes(const char* rec) { return uint32_t(hexValue(recField(rec, col::attr, col::attrLen))); }
uint64_t recSize(const char* rec) {
    uint64_t v = 0;
    if (recSizeIsWide(rec)) {
        std::memcpy(&v, rec + kWideSize, sizeof v);
        return v;
    }
    for (size_t i = col::size; i < col::size + col::sizeLen; ++i)
        if (rec[i] >= '0' && rec[i] <= '9') v = v * 10 + uint64_t(rec[i] - '0');
    return v;
}

void setWideSize(char* rec, uint64_t size) {
    std::memcpy(rec + col::size, kWideSizeColumn.data(), col::sizeLen);
    rec[kWideFlag] = 1;
    std::memcpy(rec + kWideSize, &size, sizeof size);
}

std::string recSizeText(const char* rec) {
    if (!recSizeIsWide(rec)) return std::string(rec + col::size, col::sizeLen);
    return std::to_string(recSize(rec));
}
long recEaSize(const char* rec) { return decField(rec, col::eaSize, col::eaSizeLen); }
long recRefNum(const char* rec) { return decField(rec, col::refNum, col::refNumLen); }
int recRelOffset(const char* rec) { return int(decField(rec, col::relOffset, col::relOffsetLen)); }
int recLevel(const char* rec) { return int(decField(rec, col::level, col::levelLen)); }
int recRelLevel(const char* rec) { return int(decField(rec, col::relLevel, col::relLevelLen)); }
char recTraverse(const char* rec) { return char(hexValue(recField(rec, col::traverse, col::traverseLen))); }
int recSchCount(const char* rec) { return int(hexValue(recField(rec, col::schCount, col::schCountLen))); }

}  // namespace tolvan

namespace tolvan {
std::string attrLetters(uint32_t a, bool* otherBits) {
    std::string s(14, '-');
    if (a & 0x20) s[0] = 'a';
    if (a & 0x10) s[1] = 'd';
    if (a & 0x04) s[2] = 's';
    if (a & 0x02) s[3] = 'h';
    if (a & 0x01) s[4] = 'r';
    bool other = (a & ~uint32_t(0x37)) != 0;
    if (other) s[13] = '#';
    if (otherBits) *otherBits = other;
    return s;
}

char eaSizeClass(long ea) {
    if (ea <= 0) return '-';
    if (ea <= 1000) return '+';
    if (ea <= 50000) return char('1' + (ea - 1) / 10000);
    if (ea <= 65535) return '6';
    return '#';
}
void setUpEntryArrays() {
    long n = 0;
    for (FileEntry* e = found().head; e; e = e->next) ++n;
    found().count = n;
    if (n == 0) return;
    size_t laBytes = size_t(n) * sizeof(FileEntry*);
    size_t intBytes = size_t(n) * sizeof(int32_t);
    size_t uqBytes = size_t(n) * 10;
    found().la = static_cast<FileEntry**>(alignedPoolBlock(laBytes));
    if (!found().la) fatalMsg(117, " can't malloc la size=%d\n", int(laBytes));
    found().l1 = static_cast<int32_t*>(alignedPoolBlock(intBytes));
    if (!found().l1) fatalMsg(117, " can't malloc l1 size=%d\n", int(intBytes));
    found().list = static_cast<int32_t*>(alignedPoolBlock(intBytes));
    if (!found().list) fatalMsg(117, " can't malloc list size=%d\n", int(intBytes));
    found().Uq = static_cast<char*>(alignedPoolBlock(uqBytes));
    if (!found().Uq) fatalMsg(117, " can't malloc Uq size=%d\n", int(uqBytes));
    long i = 0;
    for (FileEntry* e = found().head; e; e = e->next, ++i) {
        found().la[i] = e;
        found().list[i] = int32_t(i);
        found().l1[i] = int32_t(i);
    }
    std::memset(found().Uq, ' ', uqBytes);
    for (long k = 0; k < n; ++k) found().Uq[k * 10 + 9] = '\0';
}

}  // namespace tolvan
