#include "json/JsonArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace json_detail {

namespace {

// Every value is preceded by an 8-byte header naming its arena (none: the
// heap). Pieces are multiples of 8 bytes, aligned as their value asks.
struct Header {
  JsonArena* arena;
};
static_assert(sizeof(Header) == 8);

constexpr size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }

thread_local JsonArena* currentArena = nullptr;

// Small documents take small blocks from the heap; a large one goes on to
// blocks of several megabytes mapped from the system and backed by huge
// pages where the system offers them: a tree of a hundred megabytes would
// otherwise spend much of its time in page faults. A tree takes several
// times the bytes of its text, so a long text starts on mapped blocks.
constexpr size_t kHeapBlockSize = 64 * 1024;
constexpr size_t kHeapBytes = 4 * 1024 * 1024;  // taken from the heap before mapping
constexpr size_t kMappedBlockSize = 4 * 1024 * 1024;
constexpr size_t kLongText = kHeapBytes / 8;

}  // namespace

JsonArena::JsonArena(size_t textLength) {
  if (textLength >= kLongText) heapBytes_ = kHeapBytes;
}

void* JsonArena::AllocateValue(size_t size, size_t align) {
  if (align < 8) align = 8;
  char* value;
  if (currentArena) {
    value = static_cast<char*>(currentArena->Allocate(size, align));
    if (!value) throw std::bad_alloc();
  } else {
    // On the heap the header sits in the second half of 16 leading bytes.
    char* block = static_cast<char*>(std::malloc(size + 16));
    if (!block) throw std::bad_alloc();
    value = block + 16;
  }
  reinterpret_cast<Header*>(value)[-1].arena = currentArena;
  return value;
}

void JsonArena::FreeValue(void* value) noexcept {
  if (!value) return;
  JsonArena* arena = static_cast<Header*>(value)[-1].arena;
  if (arena)
    arena->Release();
  else
    std::free(static_cast<char*>(value) - 16);
}

// The value of a piece; its header goes in the 8 bytes before it.
void* JsonArena::Allocate(size_t size, size_t align) {
  size = RoundUp8(size);
  auto place = [align](char* next) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(next) + sizeof(Header);
    return reinterpret_cast<char*>((at + align - 1) & ~uintptr_t(align - 1));
  };
  char* value = place(next_);
  if (!next_ || reinterpret_cast<uintptr_t>(value) + size > reinterpret_cast<uintptr_t>(end_)) {
    blocks_.reserve(blocks_.size() + 1);
    if (size + 16 > blockSize_ / 4) {
      // A large piece (a long text, a long list) gets a block of its own;
      // the heap's 16-byte alignment covers any value.
      char* block = static_cast<char*>(NewBlock(size + 16, false));
      if (!block) return nullptr;
      ++live_;
      return block + 16;
    }
    const bool mapped = heapBytes_ >= kHeapBytes;
    if (mapped) blockSize_ = kMappedBlockSize;
    char* block = static_cast<char*>(NewBlock(blockSize_, mapped));
    if (!block) return nullptr;
    next_ = block;
    end_ = block + blockSize_;
    if (!mapped) heapBytes_ += blockSize_;
    if (blockSize_ < kHeapBlockSize) blockSize_ *= 2;
    value = place(next_);
  }
  next_ = value + size;
  ++live_;
  return value;
}

// Room for the new block is reserved in blocks_ by the caller.
void* JsonArena::NewBlock(size_t size, bool mapped) {
  if (mapped) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(memory, size, MADV_HUGEPAGE);  // a hint; without it the block still works
#endif
    blocks_.push_back({memory, size});
    return memory;
  }
  void* memory = std::malloc(size);
  if (memory) blocks_.push_back({memory, 0});
  return memory;
}

void JsonArena::Release() noexcept {
  if (--live_ == 0) delete this;
}

JsonArena::~JsonArena() {
  for (const Block& block : blocks_) {
    if (block.mappedSize)
      munmap(block.memory, block.mappedSize);
    else
      std::free(block.memory);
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
