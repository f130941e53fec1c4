#include "json/JsonArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace json_detail {

namespace {

// Values in the arena's shared blocks carry nothing extra: each block is
// made of whole granules, and a process-wide map from granule to arena says
// whose it is. Any other value (a large piece with a block of its own, or
// one made on the heap outside a parse) is preceded by an 8-byte header
// naming its arena (none: the heap).
struct Header {
  JsonArena* arena;
};
static_assert(sizeof(Header) == 8);

constexpr unsigned kGranuleBits = 16;  // 64 KiB
constexpr size_t kGranule = size_t(1) << kGranuleBits;
constexpr unsigned kLeafBits = 16;
constexpr unsigned kAddressBits = 48;
constexpr size_t kLeafCount = size_t(1) << (kAddressBits - kGranuleBits - kLeafBits);

// Leaves are made on first use and kept; entries are written by the arena
// owning the granule before any of its values exist and cleared after the
// last is gone, so a value being freed always finds a settled entry.
struct Leaf {
  std::atomic<JsonArena*> arena[size_t(1) << kLeafBits];
};
std::atomic<Leaf*> granuleMap[kLeafCount];

JsonArena* ArenaOfGranule(const void* value) {
  const uintptr_t granule = reinterpret_cast<uintptr_t>(value) >> kGranuleBits;
  if (granule >> kLeafBits >= kLeafCount) return nullptr;
  const Leaf* leaf = granuleMap[granule >> kLeafBits].load(std::memory_order_acquire);
  if (!leaf) return nullptr;
  return leaf->arena[granule & ((size_t(1) << kLeafBits) - 1)].load(std::memory_order_relaxed);
}

// Registers [memory, memory + size), whole granules, to arena (none:
// clears). False when the map cannot hold them.
bool MapGranules(const void* memory, size_t size, JsonArena* arena) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(memory) >> kGranuleBits;
  const uintptr_t last = first + size / kGranule;
  if ((last - 1) >> kLeafBits >= kLeafCount) return false;
  for (uintptr_t granule = first; granule < last; ++granule) {
    std::atomic<Leaf*>& slot = granuleMap[granule >> kLeafBits];
    Leaf* leaf = slot.load(std::memory_order_acquire);
    if (!leaf) {
      if (!arena) continue;
      auto* made = static_cast<Leaf*>(std::calloc(1, sizeof(Leaf)));
      if (!made) return false;
      if (slot.compare_exchange_strong(leaf, made, std::memory_order_acq_rel))
        leaf = made;
      else
        std::free(made);  // another thread made it first: leaf holds theirs
    }
    leaf->arena[granule & ((size_t(1) << kLeafBits) - 1)].store(arena, std::memory_order_relaxed);
  }
  return true;
}

constexpr size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }

thread_local JsonArena* currentArena = nullptr;

// Small documents take blocks of one granule from the heap; a large one goes
// on to blocks of several megabytes mapped from the system. The first few of
// them are backed by huge pages where the system offers them, which makes a
// tree of a few megabytes cheap to build. Beyond that small pages, filled in
// one call per block: a fresh huge page can cost several times more than
// small ones where freed memory was handed back to a hypervisor, and page
// by page the faults of a tree of hundreds of megabytes would cost more than
// the parse. A tree takes several times the bytes of its text, so a long text
// starts on mapped blocks.
constexpr size_t kHeapBlockSize = kGranule;
constexpr size_t kHeapBytes = 4 * 1024 * 1024;  // taken from the heap before mapping
constexpr size_t kMappedBlockSize = 4 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
constexpr size_t kHugeBytes = 8 * 1024 * 1024;
constexpr size_t kLongText = kHeapBytes / 8;

}  // namespace

JsonArena::JsonArena(size_t textLength) {
  if (textLength >= kLongText) heapBytes_ = kHeapBytes;
}

void* JsonArena::AllocateValue(size_t size, size_t align) {
  if (align < 8) align = 8;
  if (currentArena) {
    void* value = currentArena->Allocate(size, align);
    if (!value) throw std::bad_alloc();
    return value;
  }
  // On the heap the header sits in the second half of 16 leading bytes.
  char* block = static_cast<char*>(std::malloc(size + 16));
  if (!block) throw std::bad_alloc();
  char* value = block + 16;
  reinterpret_cast<Header*>(value)[-1].arena = nullptr;
  return value;
}

void JsonArena::FreeValue(void* value) noexcept {
  if (!value) return;
  JsonArena* arena = ArenaOfGranule(value);
  if (!arena) arena = static_cast<Header*>(value)[-1].arena;
  if (arena)
    arena->Release();
  else
    std::free(static_cast<char*>(value) - 16);
}

void* JsonArena::Allocate(size_t size, size_t align) {
  size = RoundUp8(size);
  auto place = [align](char* next) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(next);
    return reinterpret_cast<char*>((at + align - 1) & ~uintptr_t(align - 1));
  };
  char* value = place(next_);
  if (!next_ || reinterpret_cast<uintptr_t>(value) + size > reinterpret_cast<uintptr_t>(end_)) {
    const bool mapped = heapBytes_ >= kHeapBytes;
    if (size > (mapped ? kMappedBlockSize : kHeapBlockSize) / 4) {
      // A large piece (a long text, a long list) gets a block of its own
      // with a header; the heap's 16-byte alignment covers any value.
      blocks_.reserve(blocks_.size() + 1);
      char* block = static_cast<char*>(std::malloc(size + 16));
      if (!block) return nullptr;
      blocks_.push_back({block, size + 16, BlockKind::Heap});
      reinterpret_cast<Header*>(block + 16)[-1].arena = this;
      ++live_;
      return block + 16;
    }
    char* block = NewSharedBlock(mapped);
    if (!block) return nullptr;
    value = place(block);
  }
  next_ = value + size;
  ++live_;
  return value;
}

char* JsonArena::NewSharedBlock(bool mapped) {
  blocks_.reserve(blocks_.size() + 1);
  Block block{nullptr, mapped ? kMappedBlockSize : kHeapBlockSize,
              mapped ? BlockKind::Mapped : BlockKind::Piece};
  if (mapped) {
    // Aligned to a huge page: map more and trim both ends.
    const size_t reserve = block.size + kHugePage;
    void* region = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(region);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(region, aligned - start);
    const uintptr_t tail = aligned + block.size;
    if (start + reserve > tail) munmap(reinterpret_cast<void*>(tail), start + reserve - tail);
    block.memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // A hint; without it the block still works.
    if (hugeBytes_ < kHugeBytes) madvise(block.memory, block.size, MADV_HUGEPAGE);
    hugeBytes_ += block.size;
#endif
#ifdef MADV_POPULATE_WRITE
    // The block is filled front to back anyway; one call instead of a fault
    // per page. A hint too: older kernels refuse it and fault as usual.
    madvise(block.memory, block.size, MADV_POPULATE_WRITE);
#endif
  } else {
    block.memory = std::aligned_alloc(kGranule, block.size);
    if (!block.memory) return nullptr;
    heapBytes_ += block.size;
  }
  if (!MapGranules(block.memory, block.size, this)) {
    MapGranules(block.memory, block.size, nullptr);
    FreeBlock(block);
    return nullptr;
  }
  blocks_.push_back(block);
  next_ = static_cast<char*>(block.memory);
  end_ = next_ + block.size;
  return next_;
}

void JsonArena::FreeBlock(const Block& block) noexcept {
  if (block.kind == BlockKind::Mapped)
    munmap(block.memory, block.size);
  else
    std::free(block.memory);
}

void JsonArena::Release() noexcept {
  if (--live_ == 0) delete this;
}

JsonArena::~JsonArena() {
  for (const Block& block : blocks_) {
    if (block.kind != BlockKind::Heap) MapGranules(block.memory, block.size, nullptr);
    FreeBlock(block);
  }
}

JsonArena::Scope::Scope(size_t textLength) : arena_(new JsonArena(textLength)), previous_(currentArena) {
  currentArena = arena_;
}

JsonArena::Scope::~Scope() {
  currentArena = previous_;
  arena_->Release();
}

}  // namespace json_detail
