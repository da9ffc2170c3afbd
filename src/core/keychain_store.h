// The secure credential store through QtKeychain (Secret Service on Linux, Credential Manager on Windows).
#pragma once

#include "services.h"

namespace lingora {

class KeychainSecureStore final : public SecureStore {
  public:
    explicit KeychainSecureStore(QString service = QStringLiteral("com.qemtra.voxilo"));
    // Where no secret service answers, a read yields nothing and a delete succeeds (both logged);
    // a store that does not answer within the time limit counts as absent, so nothing hangs.
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> remove(const QString& key) override;

    static constexpr qint64 timeoutMs = 3000;

  private:
    QString service_;
};

} // namespace lingora
