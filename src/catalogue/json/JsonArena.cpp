#include "catalogue/json/JsonArena.h"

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

// Blocks stay below the size the heap would map from the system one by one.
constexpr size_t kMaxBlockSize = 64 * 1024;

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
      char* block = static_cast<char*>(std::malloc(size + 8));
      if (!block) return nullptr;
      blocks_.push_back(block);
      ++live_;
      return block + 8;
    }
    char* block = static_cast<char*>(std::malloc(blockSize_));
    if (!block) return nullptr;
    blocks_.push_back(block);
    next_ = block + 8;
    left_ = blockSize_ - 8;
    if (blockSize_ < kMaxBlockSize) blockSize_ *= 2;
  }
  void* memory = next_;
  next_ += size;
  left_ -= size;
  ++live_;
  return memory;
}

void JsonArena::Release() noexcept {
  if (--live_ == 0) delete this;
}

JsonArena::~JsonArena() {
  for (void* block : blocks_) std::free(block);
}

JsonArena::Scope::Scope() : arena_(new JsonArena()), previous_(currentArena) { currentArena = arena_; }

JsonArena::Scope::~Scope() {
  currentArena = previous_;
  arena_->Release();
}

}  // namespace json_detail
