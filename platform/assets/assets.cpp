#include "tarp/assets.hpp"

#include <brotli/decode.h>

#include <mutex>
#include <string>
#include <utility>

#include "tarp/os.hpp"

namespace tarp {
namespace {

// Brotli's decoder is loaded when the first asset is read, not linked: a start that ends
// before any page is shown (a second start) never needs it.
struct BrotliFunctions {
  decltype(&BrotliDecoderCreateInstance) create_instance = nullptr;
  decltype(&BrotliDecoderDestroyInstance) destroy_instance = nullptr;
  decltype(&BrotliDecoderDecompressStream) decompress_stream = nullptr;
};

std::mutex library_mutex;
std::string& library_file() {
  static std::string file = TARP_BROTLIDEC_LIBRARY;
  return file;
}

// The decoder's functions, or null when the library cannot be loaded; the outcome of the
// first call holds for the rest of the process.
const BrotliFunctions* brotli() {
  static const std::optional<BrotliFunctions> loaded = []() -> std::optional<BrotliFunctions> {
    std::string file;
    {
      std::lock_guard lock(library_mutex);
      file = library_file();
    }
    BrotliFunctions functions;
    os::LibraryFunctions lookup(file);
    lookup.find(functions.create_instance, "BrotliDecoderCreateInstance");
    lookup.find(functions.destroy_instance, "BrotliDecoderDestroyInstance");
    lookup.find(functions.decompress_stream, "BrotliDecoderDecompressStream");
    if (!lookup.ok()) return std::nullopt;
    return functions;
  }();
  return loaded ? &*loaded : nullptr;
}

// Owns a Brotli decoder instance for the length of one decode.
class DecoderState {
 public:
  explicit DecoderState(const BrotliFunctions& brotli)
      : brotli_(brotli), state_(brotli.create_instance(nullptr, nullptr, nullptr)) {}
  ~DecoderState() {
    if (state_ != nullptr) brotli_.destroy_instance(state_);
  }
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;

  BrotliDecoderState* get() const { return state_; }

 private:
  const BrotliFunctions& brotli_;
  BrotliDecoderState* state_;
};

}  // namespace

void prepare_assets(const EmbeddedAssetTable&, Application&) {}

void use_brotli_library(std::string file) {
  std::lock_guard lock(library_mutex);
  library_file() = std::move(file);
}

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
  const BrotliFunctions* functions = brotli();
  if (functions == nullptr) return std::nullopt;
  DecoderState decoder(*functions);
  if (decoder.get() == nullptr) return std::nullopt;

  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  // Start at about what typical text compresses from, then grow geometrically.
  out.resize(stream.size() * 3 + 256);
  std::size_t produced = 0;
  while (true) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t available_out = out.size() - produced;
    const BrotliDecoderResult result = functions->decompress_stream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not one stream.
        if (available_in != 0) return std::nullopt;
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was given at once: the stream is cut short.
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> read_asset(const EmbeddedAssetTable& table,
                                                    std::string_view key) {
  const EmbeddedAsset* asset = table.asset_map.find(key);
  if (asset == nullptr) return std::nullopt;
  return decode_brotli(asset->compressed);
}

std::span<const EmbeddedAsset> list_assets(const EmbeddedAssetTable& table) {
  return table.asset_map.entries;
}

std::vector<CspHashSource> hash_sources_for_page(const EmbeddedAssetTable& table,
                                                 std::string_view key) {
  std::vector<CspHashSource> sources;
  if (const PageHashSources* page = table.page_hash_table.find(key)) {
    sources.assign(page->sources.begin(), page->sources.end());
  }
  sources.insert(sources.end(), table.shared_hash_sources.begin(), table.shared_hash_sources.end());
  return sources;
}

}  // namespace tarp
