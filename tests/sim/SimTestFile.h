/** @file
  The standard test file the simulated download server serves.

  Same definition as the file the real-firmware tests serve
  (tests/e2e/test_file.py): 1 MiB chunks, chunk i = SHAKE-256 of
  "testfile1g.dat/" followed by i as 8-byte little-endian, cut to the size.
  Any size works; kSimTestFileSize (3 MiB + 1234 bytes) is the standard one,
  spanning several 1 MiB responses and not a round number.  Its digest is
  gExpectedFileDigest (SimBuildSettings.cpp).

    std::vector<uint8_t> file = SimTestFile();
    std::vector<uint8_t> part = SimTestFileRange(1048576, 4096);   // for Range replies
**/
#ifndef TESTS_SIM_SIM_TEST_FILE_H_
#define TESTS_SIM_SIM_TEST_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kSimTestFileSize = 3 * 1024 * 1024 + 1234;

/// The first `size` bytes of the test file.
std::vector<uint8_t> SimTestFile(size_t size = kSimTestFileSize);
/// `length` bytes of the test file from `offset`.
std::vector<uint8_t> SimTestFileRange(uint64_t offset, size_t length);
/// SHA-256 of any buffer (OpenSSL), for tests.
std::array<uint8_t, 32> SimSha256(const void *data, size_t size);

#endif
