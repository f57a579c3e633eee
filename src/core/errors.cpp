#include "core/errors.h"

#include <cstdio>

#include "shell/state.h"

namespace dz {

void Fail(qint32 number, const QString& description) {
    throw Failure(number, description);
}

void FillErrorSlotsFromCurrentException(qint32 line) noexcept {
    try {
        throw;
    } catch (const Failure& f) {
        ErrNumero = f.number();
        ErrSource = f.source();
        ErrDescription = f.description();
    } catch (const std::bad_alloc&) {
        ErrNumero = ErrOutOfMemory;
        ErrSource.clear();
        ErrDescription = QStringLiteral("Out of memory");
    } catch (const std::out_of_range& e) {
        ErrNumero = ErrSubscript;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (const std::overflow_error& e) {
        ErrNumero = ErrOverflow;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        ErrNumero = ErrInvalidCall;
        ErrSource.clear();
        ErrDescription = QString::fromLocal8Bit(e.what());
    } catch (...) {
        ErrNumero = ErrInvalidCall;
        ErrSource.clear();
        ErrDescription = QStringLiteral("Unknown failure");
    }
    ErrLigne = line;
}

// Minimal reporter until the log subsystem brings the framed entry and mail.
void GestionDesErreurs(const QString& Appelant) {
    if (FermetureEnCours) return;
    if (RapportEnCours) return;
    RapportEnCours = true;
    QString text = QStringLiteral("Err: %1 (%2)").arg(ErrNumero).arg(ErrDescription);
    if (!Appelant.trimmed().isEmpty())
        text += QStringLiteral("  Source:%1:%2").arg(Appelant).arg(ErrLigne);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    DernierNoErreur = ErrNumero;
    DerniereSourceErreur = Appelant;
    RapportEnCours = false;
}

void ResetErrorState() {
    ErrNumero = 0;
    ErrSource.clear();
    ErrDescription.clear();
    ErrLigne = 0;
    RapportEnCours = false;
    DernierNoErreur = 0;
    DerniereSourceErreur.clear();
}

}  // namespace dz
