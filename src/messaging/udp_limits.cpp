/*
 * Lets events through by the tick clock, for each key or in all, and sums counts into one log line
 * written by a one-shot timer.
 */
#include "messaging/udp_limits.h"

#include "core/log.h"
#include "system/clock.h"

namespace dz {

bool LimiteParSeconde::Permis(const QString& Cle) {
    const qint64 maintenant = TickCountMs();
    // The keys of the past second only: at most two leave at each call, so
    // that no call walks the whole table.
    for (int k = 0; k < 2 && !ordre_.empty() && maintenant - ordre_.front().first >= 1000; ++k) {
        const auto i = dernier_.constFind(ordre_.front().second);
        // A key let through again before its old entry left has a newer time here, so that old
        // entry must not erase it.
        if (i != dernier_.cend() && i.value() == ordre_.front().first) dernier_.erase(i);
        ordre_.pop_front();
    }
    const auto i = dernier_.constFind(Cle);
    if (i != dernier_.cend() && maintenant - i.value() < 1000) return false;
    dernier_.insert(Cle, maintenant);
    ordre_.emplace_back(maintenant, Cle);
    return true;
}

bool LimiteGlobale::Permis() {
    const qint64 maintenant = TickCountMs();
    // The window is fixed, not sliding: with a maximum of 10, ten at 900 ms and ten more at 1000
    // ms all pass.
    if (debut_ < 0 || maintenant - debut_ >= 1000 || maintenant < debut_) {
        debut_ = maintenant;
        n_ = 0;
    }
    if (n_ >= max_) return false;
    ++n_;
    return true;
}

void CompteMinute::Compter(int Combien) {
    if (Combien <= 0) return;
    n_ += Combien;
    if (!minute_) {
        minute_ = std::make_unique<QTimer>();
        minute_->setSingleShot(true);
        minute_->setInterval(60000);
        QObject::connect(minute_.get(), &QTimer::timeout, [this] { Dire(); });
    }
    // A running timer is not restarted, or steady counting would put the line off forever.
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
