#include "json/JsonArena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace json_detail {

namespace {

// Every value is preceded by an 8-byte header naming its arena (none: the
// heap). Values start 16-byte aligned, like any heap block.
struct Header {
  JsonArena* arena;
};
static_assert(sizeof(Header) == 8);

constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }

thread_local JsonArena* currentArena = nullptr;

// Small documents take small blocks from the heap; a large one goes on to
// blocks of several megabytes mapped from the system and backed by huge
// pages where the system offers them: a tree of a hundred megabytes would
// otherwise spend much of its time in page faults.
constexpr size_t kHeapBlockSize = 64 * 1024;
constexpr size_t kHeapBytes = 4 * 1024 * 1024;  // taken from the heap before mapping
constexpr size_t kMappedBlockSize = 4 * 1024 * 1024;

}  // namespace

void* JsonArena::AllocateValue(size_t size) {
  char* value;
  if (currentArena) {
    value = static_cast<char*>(currentArena->Allocate(RoundUp16(size + sizeof(Header))));
    if (!value) throw std::bad_alloc();
    value += sizeof(Header);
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

// Pieces are multiples of 16 bytes and start 8 bytes past a 16-byte
// boundary, so that the value after each 8-byte header is 16-byte aligned.
void* JsonArena::Allocate(size_t size) {
  if (size > left_) {
    blocks_.reserve(blocks_.size() + 1);
    if (size > blockSize_ / 4) {
      // A large piece (a long text, a long list) gets a block of its own.
      char* block = static_cast<char*>(NewBlock(size + 8, false));
      if (!block) return nullptr;
      ++live_;
      return block + 8;
    }
    const bool mapped = heapBytes_ >= kHeapBytes;
    if (mapped) blockSize_ = kMappedBlockSize;
    char* block = static_cast<char*>(NewBlock(blockSize_, mapped));
    if (!block) return nullptr;
    next_ = block + 8;
    left_ = blockSize_ - 8;
    if (!mapped) heapBytes_ += blockSize_;
    if (blockSize_ < kHeapBlockSize) blockSize_ *= 2;
  }
  void* memory = next_;
  next_ += size;
  left_ -= size;
  ++live_;
  return memory;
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

JsonArena::Scope::Scope() : arena_(new JsonArena()), previous_(currentArena) { currentArena = arena_; }

JsonArena::Scope::~Scope() {
  currentArena = previous_;
  arena_->Release();
}

}  // namespace json_detail
