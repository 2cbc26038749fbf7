#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/error.hpp"
#include "install/layout.hpp"
#include "install/progress.hpp"
#include "install/stop_request.hpp"
#include "install/update_plan.hpp"
#include "platform/seams.hpp"
#include "release/manifest.hpp"

namespace tarnwick::install {

// Called with a block's body so far each time more of it came in.
using BlockArrived = std::function<void(std::string_view received)>;

// Called every few milliseconds while a fetch waits for the service.
using BlockWaiting = std::function<void()>;

// Fetches one block's compressed bytes into `body`, a buffer the calling
// thread keeps from block to block, calls `arrived` as the body comes in, so
// the block is checked while it streams, and `waiting` while it waits, so
// the thread can finish storing earlier blocks meanwhile; called from several
// threads at once.
using BlockStreamFetch = std::function<Status(const release::Block& block, std::string& body,
                                              const BlockArrived& arrived, const BlockWaiting& waiting)>;

// Space kept free beyond the download and the assembled version.
inline constexpr std::uint64_t free_space_reserve = 33'554'432;
// Most download threads of one run.
inline constexpr std::size_t max_download_threads = 4;

// Downloads, verifies and stores every block of plan.blocks, each checked
// while its body streams in. Ends with success, "Download pausiert.",
// "Download abgebrochen." or the first error; the blocks stored so far stay,
// each complete and verified. free_space is asked once, before anything is
// fetched.
Status download_blocks(const UpdatePlan& plan, const Installation& installation,
                       const BlockStreamFetch& fetch, const StopRequest& stop,
                       const ProgressCallback& progress, const platform::FreeSpaceQuery& free_space);

// The stored block's unpacked, verified bytes.
Result<std::string> read_stored_block(const Installation& installation, const release::Block& block);

// Which blocks an installation holds, for planning: the blocks folder is
// listed once, and only a block whose name is in it is read. Stored still
// means what read_stored_block accepts. A folder that cannot be listed has
// every block tried by its path instead.
class StoredBlocks {
public:
  explicit StoredBlocks(const Installation& installation);
  bool holds(const release::Block& block) const;

private:
  const Installation& installation_;
  // Lower-case names, so that a folder that ignores case finds what a
  // lookup by path would; none when the folder could not be listed.
  std::optional<std::unordered_set<std::string>> names_;
};

// The plan with blocks and download recomputed from what is stored.
UpdatePlan plan_download(UpdatePlan plan, const Installation& installation);

// Path of a block's file in the installation's block store.
std::filesystem::path stored_block_path(const Installation& installation, const release::Block& block);

} // namespace tarnwick::install
