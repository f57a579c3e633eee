// A real UDP receiver on a loopback address other than 127.0.0.1 (the
// program never sends there), on a free high port: what the program sent,
// as the peers receive it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QStringList>
#include <QUdpSocket>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "options/options_store.h"
#include "tasks/tableur.h"
#include "platform/cp1252/cp1252.h"

namespace dz::test {

class UdpReceiver {
  public:
    explicit UdpReceiver(const QString& adresse = QStringLiteral("127.0.0.2")) : adresse_(adresse) {
        ok_ = socket_.bind(QHostAddress(adresse), 0);
    }
    bool ok() const { return ok_; }
    QString adresse() const { return adresse_; }
    quint16 port() const { return socket_.localPort(); }
    // The texts received so far, waiting up to `ms` for `n` of them in all.
    QStringList recus(int n = 1, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (socket_.hasPendingDatagrams()) textes_ << cp1252::Decode(socket_.receiveDatagram().data());
            if (textes_.size() >= n || t.elapsed() > ms) break;
            socket_.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        return textes_;
    }
    // What arrived without waiting for more (a short grace for stragglers).
    QStringList tous() { return recus(1 << 30, 300); }
    void vider() {
        tous();
        textes_.clear();
        lus_ = 0;
    }
    // What arrived since the last call (a short grace for stragglers).
    QStringList nouveaux() {
        tous();
        const QStringList n = textes_.mid(lus_);
        lus_ = textes_.size();
        return n;
    }

  private:
    QString adresse_;
    QUdpSocket socket_;
    bool ok_ = false;
    QStringList textes_;
    qsizetype lus_ = 0;
};

// Waits, events running, until `fait` holds (the program's own signal), at
// most `ms`; whether it holds.
inline bool AttendreQue(const std::function<bool()>& fait, int ms) {
    QElapsedTimer t;
    t.start();
    while (!fait() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return fait();
}

// The upload table holds one active task, `no`, that the UDP text
// `commande` starts.
inline void TacheULCommandee(const QString& no, const QString& commande) {
    InitGeneralTableurUL(1, true, false);
    FpSpread& g = fpSpreadUL();
    g.SetMaxRows(1);
    g.SetText(1, 1, no);
    g.SetText(4, 1, QStringLiteral("1"));
    g.SetText(5, 1, QStringLiteral("1"));
    g.SetText(20, 1, QStringLiteral("1"));
    g.SetText(53, 1, commande);
}

// A datagram a sending row's peer received.
struct EnvoiUDP {
    qint16 NoAdresse = 0;
    QString Chaine;
};

// The peers of the sending rows: a row pointed at a receiver of its own.
class PairsUdp {
  public:
    // Row i's target becomes a receiver (127.0.0.2, a free port).
    void Recevoir(size_t i) {
        if (!r_[i]) r_[i] = std::make_unique<UdpReceiver>();
        StockOptions.UDP.Envoi[i].IP = r_[i]->adresse();
        StockOptions.UDP.Envoi[i].Port = QString::number(r_[i]->port());
    }
    quint16 Port(size_t i) const { return r_[i] ? r_[i]->port() : 0; }
    // Everything received so far, row after row.
    const std::vector<EnvoiUDP>& Envois() {
        for (size_t i = 0; i < r_.size(); ++i)
            if (r_[i])
                for (const QString& t : r_[i]->nouveaux()) envois_.push_back({qint16(i), t});
        return envois_;
    }
    void Vider() {
        Envois();
        envois_.clear();
    }

  private:
    std::array<std::unique_ptr<UdpReceiver>, kNbCanauxUDP> r_;
    std::vector<EnvoiUDP> envois_;
};

}  // namespace dz::test
