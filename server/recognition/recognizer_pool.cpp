#include "recognizer_pool.h"

#include <QLoggingCategory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(lcRecognizerPool, "voxilo.recognition")

namespace lingora::server {
namespace {

// glibc keeps freed pages of its arenas for later allocations; a stream's buffers and results are
// freed when it ends, and the pages go back to the system here instead of adding up.
void returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

RecognizerPool::Lease& RecognizerPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        giveBack();
        pool_ = other.pool_;
        recognizer_ = std::move(other.recognizer_);
    }
    return *this;
}

RecognizerPool::Lease::~Lease() {
    giveBack();
}

void RecognizerPool::Lease::giveBack() {
    if (pool_ && recognizer_) pool_->giveBack(std::move(recognizer_));
    recognizer_.reset();
}

RecognizerPool::Lease RecognizerPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto recognizer = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(recognizer));
        }
    }
    auto recognizer = makeRecognizer(config_); // outside the lock: loading a model takes a while
    std::lock_guard lock(mutex_);
    ++made_;
    return Lease(this, std::move(recognizer));
}

void RecognizerPool::giveBack(std::unique_ptr<Recognizer> recognizer) {
    try {
        recognizer->reset();
    } catch (const std::exception& e) {
        qCWarning(lcRecognizerPool) << "a recogniser that does not reset is dropped:" << e.what();
        recognizer.reset();
    }
    if (recognizer) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < maxIdle_) idle_.push_back(std::move(recognizer));
    }
    recognizer.reset();
    returnFreeMemory();
}

size_t RecognizerPool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

size_t RecognizerPool::made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

} // namespace lingora::server
