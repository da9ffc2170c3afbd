// The recognisers of the server's streams, kept for the next stream when one ends: loading a speech
// model costs tens of MB and a good part of a second, and a model loaded for every stream leaves
// the allocator with ever more memory it does not give back. A bounded number wait idle; the rest
// are freed, and the allocator is asked to return free memory to the system once a stream ends.
#pragma once

#include "recognizer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lingora::server {

class RecognizerPool {
  public:
    RecognizerPool(RecognizerConfig config, size_t maxIdle) : config_(std::move(config)), maxIdle_(maxIdle) {}
    RecognizerPool(const RecognizerPool&) = delete;
    RecognizerPool& operator=(const RecognizerPool&) = delete;

    // A recogniser for one stream, given back to the pool when the lease ends.
    class Lease {
      public:
        Lease() = default;
        Lease(RecognizerPool* pool, std::unique_ptr<Recognizer> recognizer)
            : pool_(pool), recognizer_(std::move(recognizer)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        explicit operator bool() const { return recognizer_ != nullptr; }
        Recognizer* operator->() const { return recognizer_.get(); }

      private:
        void giveBack();
        RecognizerPool* pool_ = nullptr;
        std::unique_ptr<Recognizer> recognizer_;
    };

    const RecognizerConfig& config() const { return config_; }
    // A reset recogniser from the pool, else a new one; throws as makeRecognizer does. Thread-safe.
    Lease take();
    // Recognisers idle in the pool, and all recognisers made so far.
    size_t idle() const;
    size_t made() const;

  private:
    void giveBack(std::unique_ptr<Recognizer> recognizer);

    const RecognizerConfig config_;
    const size_t maxIdle_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Recognizer>> idle_;
    size_t made_ = 0;
};

} // namespace lingora::server
