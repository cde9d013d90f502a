// The standard test file: SHAKE-256 chunks, as the real-firmware tests serve it.
#include "sim/SimTestFile.h"

#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace {
// Produces any byte range of a reproducible file without storing the whole file. SimTestFileRange
// walks the range chunk by chunk and copies from Chunk, which derives each chunk from its index
// and caches it. SimSha256 stands apart and hashes any buffer.
constexpr size_t kChunkSize = 1024 * 1024;
constexpr char kSeed[] = "testfile1g.dat/";

const std::vector<uint8_t> &Chunk(uint64_t index) {
  static std::map<uint64_t, std::vector<uint8_t>> cache;   // the standard file has 4 chunks
  auto it = cache.find(index);
  if (it != cache.end()) {
    return it->second;
  }
  // The text without its terminating NUL, 15 bytes, plus 8 index bytes.
  uint8_t seed[sizeof kSeed - 1 + 8];
  std::memcpy(seed, kSeed, sizeof kSeed - 1);
  for (int i = 0; i < 8; ++i) {
    // Shifting gives little-endian order on any host: index 258 becomes 02 01 and six zero bytes.
    seed[sizeof kSeed - 1 + i] = static_cast<uint8_t>(index >> (8 * i));
  }
  std::vector<uint8_t> chunk(kChunkSize);
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_shake256(), nullptr) == 1 &&
            EVP_DigestUpdate(context, seed, sizeof seed) == 1 &&
            EVP_DigestFinalXOF(context, chunk.data(), chunk.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) {
    throw std::runtime_error("SHAKE-256 failed");
  }
  // Limits the cache to 16 MiB. Clearing ends references returned earlier, so a caller must finish
  // with one chunk before asking for the next.
  if (cache.size() >= 16) {
    cache.clear();
  }
  return cache.emplace(index, std::move(chunk)).first->second;
}
}  // namespace

std::vector<uint8_t> SimTestFileRange(uint64_t offset, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  while (out.size() < length) {
    uint64_t at = offset + out.size();
    const std::vector<uint8_t> &chunk = Chunk(at / kChunkSize);
    size_t from = at % kChunkSize;
    // Stops at the chunk's end. Offset 1048000 with length 1000 takes 576 bytes from chunk 0, then
    // 424 from chunk 1.
    size_t take = std::min(length - out.size(), kChunkSize - from);
    out.insert(out.end(), chunk.begin() + from, chunk.begin() + from + take);
  }
  return out;
}

std::vector<uint8_t> SimTestFile(size_t size) { return SimTestFileRange(0, size); }

std::array<uint8_t, 32> SimSha256(const void *data, size_t size) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}
