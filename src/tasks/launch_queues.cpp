/*
 * Keeps two launch queues, one for downloads and one for uploads, each a set of string-list models
 * plus a stop flag, a timer flag and the origin noted per task. AjouterALaFile refuses a task
 * already in that queue, picks the list from the priority, notes the origin, inserts the row, then
 * sets the timer flag. A row it adds is the task number followed by N (manual) or O.
 */
#include "tasks/launch_queues.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/state.h"
#include "core/text.h"

namespace dz {

FileLancement::FileLancement(const QString& Sens) : sens_(Sens) {
    for (auto& l : listes_) l = new QStringListModel(this);
}

QString FileLancement::Ligne(int Index, int Position) const {
    const QStringList l = Lignes(Index);
    return Position >= 0 && Position < l.size() ? l[Position] : QString();
}

void FileLancement::Ajouter(int Index, const QString& Ligne) {
    Inserer(Index, Nombre(Index), Ligne);
}

void FileLancement::Inserer(int Index, int Position, const QString& Ligne) {
    QStringListModel& m = Liste(Index);
    // Clamping makes a position past the end an append and a negative one an insert at the head.
    Position = std::clamp(Position, 0, m.rowCount());
    if (!m.insertRows(Position, 1)) return;
    // The row exists empty until this call, so a listener to the insertion sees no text yet.
    m.setData(m.index(Position), Ligne);
}

void FileLancement::Retirer(int Index, int Position) {
    QStringListModel& m = Liste(Index);
    if (Position >= 0 && Position < m.rowCount()) m.removeRows(Position, 1);
}

void FileLancement::SetStoppe(bool Stoppe) {
    if (stoppe_ == Stoppe) return;
    stoppe_ = Stoppe;
    emit StoppeChange(Stoppe);
}

// Signals even when the value is unchanged, unlike SetStoppe.
void FileLancement::SetTimerActif(bool Actif) {
    timerActif_ = Actif;
    emit TimerActifChange(Actif);
}

void FileLancement::NoterOrigine(const QString& No, const QString& Origine) {
    if (Origine.isEmpty())
        origines_.remove(No);
    else
        origines_.insert(No, Origine);
}

void FileLancement::Vider() {
    for (auto* l : listes_) l->setStringList({});
    origines_.clear();
    SetStoppe(false);
    // Set directly, so no TimerActifChange goes out.
    timerActif_ = false;
}

namespace {
// Created on first use and kept for the run: the windows that show them come
// and go (and the tests make many).
FileLancement*& Instance(bool upload) {
    static FileLancement* files[2] = {nullptr, nullptr};
    return files[upload ? 1 : 0];
}
}  // namespace

FileLancement& FileDL() {
    FileLancement*& f = Instance(false);
    if (!f) f = new FileLancement(QStringLiteral("DL"));
    return *f;
}

FileLancement& FileUL() {
    FileLancement*& f = Instance(true);
    if (!f) f = new FileLancement(QStringLiteral("UL"));
    return *f;
}

bool TacheEnFile(const FileLancement& File, const QString& No) {
    for (int i = 0; i < FileLancement::kNbListes; ++i)
        for (const QString& l : File.Lignes(i))
            if (l.left(6) == No) return true;
    return false;
}

int IndicePriorite(const QString& TextePriorite) {
    // Halves go to the even neighbour: 1.5 is high, 2.5 low.
    const double i = std::nearbyint(NombreEnTete(TextePriorite) - 1.0);
    return i > 0 ? 1 : 0;
}

bool AjouterALaFile(FileLancement& File, const QString& No, const QString& TextePriorite,
                    const Producteur& Qui) {
    if (TacheEnFile(File, No)) return false;
    const int index = IndicePriorite(TextePriorite);
    TraceLog(File.Sens() + QStringLiteral(": Add to TODO List: ") + No +
             (index == 0 ? Qui.SuffixeHaute : Qui.SuffixeBasse));
    // Noted before the row goes in, so whoever reacts to the insertion finds it.
    File.NoterOrigine(No, Qui.Origine);
    if (Qui.Manuel)
        File.Inserer(index, 0, No + QLatin1Char('N'));
    else
        File.Ajouter(index, No + QLatin1Char('O'));
    // During a close the row is still queued, but the timer flag is set to false.
    File.SetTimerActif(!FermetureEnCours);
    return true;
}

void ResetLaunchQueuesState() {
    FileDL().Vider();
    FileUL().Vider();
}

}  // namespace dz
