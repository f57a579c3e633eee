// Error slots, the reporter and the guard every procedure runs its steps under.
#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace dz {

// Filled by a failing procedure just before it calls GestionDesErreurs.
inline qint32 ErrNumero = 0;
inline QString ErrSource;
inline QString ErrDescription;
inline qint32 ErrLigne = 0;

// Error numbers the guard gives to failures that carry none of their own.
// State of the reporter, kept for the whole run.
inline bool RapportEnCours = false;
inline qint32 DernierNoErreur = 0;
inline QString DerniereSourceErreur;
inline QDateTime DerniereHeureErreur;
// Reports of the same failure in a row, within a few seconds of each other.
inline qint32 RepetitionsErreur = 0;

enum ErrNo : qint32 {
    ErrInvalidCall = 5,  // invalid procedure call or argument
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrSubscript = 9,  // subscript out of range
    ErrTypeMismatch = 13,
    ErrFileNotFound = 53,
    ErrPathAccess = 75,
    ErrPathNotFound = 76,
};

// A failure raised inside a guarded step, with the number the reports show.
class Failure : public std::runtime_error {
  public:
    Failure(qint32 number, const QString& description, const QString& source = QString())
        : std::runtime_error(description.toStdString()),
          number_(number),
          description_(description),
          source_(source) {}
    qint32 number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }

  private:
    qint32 number_;
    QString description_;
    QString source_;
};

[[noreturn]] void Fail(qint32 number, const QString& description);

// Reports the failure held in the error slots under the caller tag
// ("Module:Procedure").
void GestionDesErreurs(const QString& Appelant);

// The report line of a failure held in the error slots.
QString TexteRapport(qint32 n, const QString& description, const QString& Appelant,
                     bool automation);

// The program's own error codes as French messages for the operator: a box
// that closes itself, a log line (TraceSeule), or a framed incident while the
// program sleeps in the notification area.
void GestErr(qint32 NoErreur, const QString& Texte, const QString& TexteSource, bool TraceSeule,
             const QString& Appelant);

// When an automation object has let go of the program: come back after a
// reboot, then reboot.
void RedemarrerApresErreurAutomation();

// Fills the error slots from the exception being handled.
void FillErrorSlotsFromCurrentException(qint32 line) noexcept;

void ResetErrorState();

// Runs one step of a procedure. A failure fills the slots, is reported under
// the caller tag and the step returns false, so the procedure can take its
// safe branch and go on with the next step.
template <class Step>
bool Guarded(const QString& tag, qint32 line, Step&& step) noexcept {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        FillErrorSlotsFromCurrentException(line);
        GestionDesErreurs(tag);
        return false;
    }
}

}  // namespace dz
