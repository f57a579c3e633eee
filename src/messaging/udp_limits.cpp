#include "messaging/udp_limits.h"

#include "core/log.h"
#include "system/clock.h"

namespace dz {

bool LimiteParSeconde::Permis(const QString& Cle) {
    const qint64 maintenant = TickCountMs();
    // Keys of the past second only: a flood of senders cannot grow it.
    if (dernier_.size() > 4096)
        for (auto i = dernier_.begin(); i != dernier_.end();)
            i = maintenant - i.value() >= 1000 ? dernier_.erase(i) : std::next(i);
    const auto i = dernier_.constFind(Cle);
    if (i != dernier_.cend() && maintenant - i.value() < 1000) return false;
    dernier_.insert(Cle, maintenant);
    return true;
}

void CompteMinute::Compter() {
    ++n_;
    if (!minute_) {
        minute_ = std::make_unique<QTimer>();
        minute_->setSingleShot(true);
        minute_->setInterval(60000);
        QObject::connect(minute_.get(), &QTimer::timeout, [this] { Dire(); });
    }
    if (!minute_->isActive()) minute_->start();
}

void CompteMinute::Dire() {
    if (n_ > 0) TraceLog(texte_.arg(n_));
    n_ = 0;
    if (minute_) minute_->stop();
}

void CompteMinute::Vider() {
    n_ = 0;
    minute_.reset();
}

}  // namespace dz
