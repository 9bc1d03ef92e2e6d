// Memory that runs out ends neither the program nor a folder's render
// without a word. This executable's allocator fails every allocation above
// a size while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "host/host_main.h"
#include "host/render/render_command.h"

namespace {

// The largest single request that succeeds, not a total: many small allocations may add up to
// more. SIZE_MAX means no limit.
size_t largest_allowed = SIZE_MAX;

void* allocate(size_t size) {
  if (size > largest_allowed) return nullptr;
  // malloc(0) may return null, which the operators below would take for a failure, so an empty
  // request asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}

// While it lives, allocations above `bytes` fail.
class ScarceMemory {
 public:
  // The limit holds for the whole program, not for one scope or thread. The destructor lifts it
  // altogether instead of restoring an earlier one, so these objects must not be nested.
  explicit ScarceMemory(size_t bytes) { largest_allowed = bytes; }
  ~ScarceMemory() { largest_allowed = SIZE_MAX; }
};

}  // namespace

// These replace the global operators, so strings and containers across the executable obey the
// limit, but a direct call of malloc does not. The plain forms throw and the nothrow forms return
// null, as callers of each expect. The deletes all use free because the memory comes from malloc.
void* operator new(size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

class OutOfMemory : public testing::Test {
 protected:
  OutOfMemory() {
    // mkdtemp writes the final name over the X's, so this has to be an array that can be changed
    // and not a literal.
    char pattern[] = "/tmp/kap-memory-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~OutOfMemory() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

// At the largest scale a page's picture takes tens of megabytes.
TEST_F(OutOfMemory, APageThatDoesNotFitIsNamedAndTheRenderGoesOn) {
  const std::string page = std::string(KAP_PAGES_DIR) + "/selected/cquest__E.ARBO2.vdt";
  const std::string other = std::string(KAP_PAGES_DIR) + "/selected/cquest__E.EMS.SUIOBJ.vdt";
  const host::RenderRequest request{.out = dir_ + "/", .format = "png", .scale = 16};
  testing::internal::CaptureStderr();
  int status;
  {
    // The block ends before the captured text is fetched, because the test's own strings need
    // memory as well. 16 << 20 is 16 MiB.
    ScarceMemory scarce(16 << 20);
    status = host::render_pages(request, {page, other});
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // Both names must appear: the second shows that the render went on after the first page failed.
  EXPECT_EQ(said, "kap: " + page + ": out of memory\nkap: " + other +
                      ": out of memory\nkap: 2 of 2 pages not rendered\n");
}

// 30,000 services are more than a megabyte of memory.
TEST_F(OutOfMemory, TheProgramSaysItAndEnds) {
  const std::string services = dir_ + "/services";
  {
    std::ofstream out(services);
    for (int i = 0; i < 30000; ++i) out << "s" << i << " tcp://127.0.0.1:" << 1 + i % 60000 << "\n";
  }
  // Points the user's configuration directory at the test's own, so that settings of whoever runs
  // the test do not matter.
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  std::string services_option = "--services=" + services;
  // Laid out like main's argv, with a null pointer at the end that the count of 3 leaves out.
  char* args[] = {const_cast<char*>("kap"), services_option.data(),
                  const_cast<char*>("--list-services"), nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status;
  {
    ScarceMemory scarce(1 << 20);
    status = host::run(3, args);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // The text is not needed, but the call ends the capture and gives stdout back.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(said, "kap: out of memory\n");
}

}  // namespace
