// Server-side work on a note: the transcript as a document, and an extractive summary.
#pragma once

#include "rpc_context.h"

#include "note.grpc.pb.h"

namespace lingora::server {

class NoteService final : public note::NoteService::CallbackService {
  public:
    // Pieces of a document never exceed this, far below gRPC's message limit.
    static constexpr int kMaxPieceBytes = 32 * 1024;

    explicit NoteService(RpcContext& ctx) : ctx_(ctx) {}
    grpc::ServerWriteReactor<note::NoteFileResponse>*
    DownloadFile(grpc::CallbackServerContext*, const note::NoteFileRequest* request) override;
    grpc::ServerWriteReactor<note::AiSummaryResponse>*
    AiSummary(grpc::CallbackServerContext*, const note::NoteFileRequest* request) override;

  private:
    RpcContext& ctx_;
};

} // namespace lingora::server
