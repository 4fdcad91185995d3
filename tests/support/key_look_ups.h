#pragma once
// Counts where a SecretProtection looks its key up: on the UI thread (where
// a slow or locked keyring would freeze the window) or elsewhere.
#include "core/platform/secret_protection.h"

#include <QThread>
#include <atomic>

namespace orvo::test {

struct KeyLookUps {
    std::atomic<int> onUiThread{0};
    std::atomic<int> elsewhere{0};

    explicit KeyLookUps(SecretProtection &secrets)
    {
        QThread *const ui = QThread::currentThread();
        secrets.setKeyLookUpHook([this, ui] { ++(QThread::currentThread() == ui ? onUiThread : elsewhere); });
    }
};

} // namespace orvo::test
