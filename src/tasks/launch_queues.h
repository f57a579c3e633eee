// The launch queues of both directions: two waiting lists (high and low
// priority) and the running list, with the "Stoppé" switch. The lists are the
// whole queue: nothing else holds it and nothing is saved, so every list is
// empty when the program starts. The main window shows these models and runs
// the launch ticks; every producer adds through AjouterALaFile.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QStringListModel>
#include <array>

namespace dz {

class FileLancement : public QObject {
    Q_OBJECT
  public:
    // The list indexes of a direction.
    enum : int { kHaute = 0, kBasse = 1, kEnCours = 2, kNbListes = 3 };

    // "DL" or "UL": the head of every line the queue logs.
    explicit FileLancement(const QString& Sens);

    const QString& Sens() const { return sens_; }

    // The model a list box shows: waiting lines are the task number and its
    // kind letter ("O" timed, "N" manual), the running line the number alone.
    QStringListModel& Liste(int Index) { return *listes_[size_t(Index)]; }
    QStringList Lignes(int Index) const { return listes_[size_t(Index)]->stringList(); }
    int Nombre(int Index) const { return listes_[size_t(Index)]->rowCount(); }
    QString Ligne(int Index, int Position) const;
    void Ajouter(int Index, const QString& Ligne);
    void Inserer(int Index, int Position, const QString& Ligne);
    void Retirer(int Index, int Position);

    // "Stoppé": the queue is frozen; entries wait and the running one ends.
    bool Stoppe() const { return stoppe_; }
    void SetStoppe(bool Stoppe);

    // The launch timer the producers switch on and the tick switches off.
    bool TimerActif() const { return timerActif_; }
    void SetTimerActif(bool Actif);

    void Vider();

    // Where a waiting task came from ("calendar", "UDP order", "by hand"),
    // as its producer said; empty when it did not.
    QString Origine(const QString& No) const { return origines_.value(No); }
    void NoterOrigine(const QString& No, const QString& Origine);

  signals:
    void StoppeChange(bool Stoppe);
    void TimerActifChange(bool Actif);

  private:
    QString sens_;
    std::array<QStringListModel*, kNbListes> listes_{};
    bool stoppe_ = false;
    bool timerActif_ = false;
    QHash<QString, QString> origines_;
};

FileLancement& FileDL();
FileLancement& FileUL();

// A line of any list, waiting or running, starts with the task number.
bool TacheEnFile(const FileLancement& File, const QString& No);

// The list a priority text queues in: 0 (high) up to 1.5, 1 (low) above; a
// text without a leading number reads as 0.
int IndicePriorite(const QString& TextePriorite);

// The suffixes a producer logs after "<DL|UL>: Add to TODO List: <No>".
struct Producteur {
    QString SuffixeHaute;
    QString SuffixeBasse;
    // Manual entries go ahead of every entry waiting in their list.
    bool Manuel = false;
    // Where its entries come from, named in the line of what a stop left
    // unrun: "calendar", "UDP order" or "by hand".
    QString Origine;
};

// The one queueing rule of every producer. False, with nothing logged or
// changed, when the task is already waiting or running; the producer says so
// or not.
bool AjouterALaFile(FileLancement& File, const QString& No, const QString& TextePriorite,
                    const Producteur& Qui);

void ResetLaunchQueuesState();

}  // namespace dz
