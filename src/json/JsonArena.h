#pragma once
// Memory for the values of one parsed document. Parsing allocates millions
// of small values; taking them from a few large blocks instead of the heap,
// and giving the blocks back at once, makes parsing and freeing several
// times faster. Each value still has its own destructor run when its owner
// frees it; the blocks go back when the last value of the document is gone.
// Texts and child lists of the tree take their memory the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace json_detail {

class JsonArena {
 public:
  // Memory for a value aligned to align (a power of two up to 16): from the
  // arena of the parse running on this thread, else from the heap. Raises
  // std::bad_alloc.
  static void* AllocateValue(size_t size, size_t align = 8);
  // Gives a value's memory back (to the heap, or to its arena).
  static void FreeValue(void* value) noexcept;

  // While a scope lives, values made on this thread come from one arena.
  // The length of the text being parsed lets a large document go straight
  // to large blocks.
  class Scope {
   public:
    explicit Scope(size_t textLength = 0);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    JsonArena* arena_;
    JsonArena* previous_;
  };

 private:
  explicit JsonArena(size_t textLength);
  ~JsonArena();
  void* Allocate(size_t size, size_t align);
  void Release() noexcept;

  enum class BlockKind : uint8_t { Piece, Heap, Mapped };
  struct Block {
    void* memory;
    size_t size;
    BlockKind kind;
  };
  // A block for many pieces, registered to this arena, or none.
  char* NewSharedBlock(bool mapped);
  void FreeBlock(const Block& block) noexcept;

  std::vector<Block> blocks_;
  char* next_ = nullptr;  // 8-byte aligned
  char* end_ = nullptr;
  size_t heapBytes_ = 0;  // in blocks from the heap
  size_t hugeBytes_ = 0;  // in mapped blocks advised to use huge pages
  size_t live_ = 1;       // values alive, plus one while the parse runs
};

// A standard allocator over AllocateValue/FreeValue. Stateless: memory from
// one instance may be freed by any other.
template <class T>
struct JsonAllocator {
  using value_type = T;
  JsonAllocator() = default;
  template <class U>
  JsonAllocator(const JsonAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(JsonArena::AllocateValue(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t) noexcept { JsonArena::FreeValue(p); }
  friend bool operator==(const JsonAllocator&, const JsonAllocator&) { return true; }
};

}  // namespace json_detail

// UTF-16 text inside the tree.
using JsonText =
    std::basic_string<char16_t, std::char_traits<char16_t>, json_detail::JsonAllocator<char16_t>>;
