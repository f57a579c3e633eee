// The bounds that keep a flood of datagrams from flooding the log or the
// peers: one event a second for each key, a number a second in all, and what
// was dropped counted in one line a minute. Each costs the same for every
// datagram, however many senders there are: forged addresses are free.
#pragma once

#include <QHash>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <utility>

namespace dz {

class LimiteParSeconde {
  public:
    // True at most once a second for each key.
    bool Permis(const QString& Cle);
    void Vider() {
        dernier_.clear();
        ordre_.clear();
    }
    // Keys held now: those of the past second only.
    int Cles() const { return int(dernier_.size()); }

  private:
    QHash<QString, qint64> dernier_;
    // The keys in the order they were let through: the expired ones leave
    // from the front, a few at each call.
    std::deque<std::pair<qint64, QString>> ordre_;
};

// At most N events a second in all, whoever asks.
class LimiteGlobale {
  public:
    explicit LimiteGlobale(int ParSeconde) : max_(ParSeconde) {}
    bool Permis();
    void Vider() {
        debut_ = -1;
        n_ = 0;
    }

  private:
    int max_;
    qint64 debut_ = -1;
    int n_ = 0;
};

class CompteMinute {
  public:
    // Texte holds "%1", the count.
    explicit CompteMinute(QString Texte) : texte_(std::move(Texte)) {}
    void Compter(int Combien = 1);
    int Compte() const { return n_; }
    // Says what was counted now (at the end of the program).
    void Dire();
    void Vider();

  private:
    QString texte_;
    int n_ = 0;
    std::unique_ptr<QTimer> minute_;
};

}  // namespace dz
