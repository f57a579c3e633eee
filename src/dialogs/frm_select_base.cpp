/*
 * Lets the operator choose a base and leaves the result in NoBaseChoisie: the slot of the chosen
 * base, or -1 for no choice. ChoisirBaseFenetre fills the list, then either confirms the offered
 * entry without showing the window or runs it modally, with a timer if the delay is positive.
 * Buttons, Escape and the timer end in CommandFermer_Click, which stores the slot before closing
 * the dialog. Each change of base also refills the hidden station box from that base's ini file.
 */
#include "dialogs/frm_select_base.h"

#include <QCloseEvent>
#include <QTimer>

#include "core/errors.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "core/text.h"
#include "core/log.h"
#include "core/unattended.h"
#include "system/ini.h"

namespace dz {

namespace {
// Design positions are in twips, 15 to a pixel.
QRect Twips(int left, int top, int width, int height) {
    // Whole-number division drops any remainder: a width of 4335 twips gives 289 pixels.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QLabel* Titre(QWidget* parent, const QString& text, const QString& family, qreal points,
              QRect geometry) {
    auto* l = new QLabel(text, parent);
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: rgb(255, 239, 178); background: transparent;"));
    l->setGeometry(geometry);
    // Only the position in geometry lasts: this replaces its width and height with what the text
    // needs in this font.
    l->adjustSize();
    return l;
}
}  // namespace

FrmSelectBase::FrmSelectBase() {
    setObjectName(QStringLiteral("FrmSelectBase"));
    setWindowTitle(QStringLiteral("Choix de la base"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(Twips(0, 0, 7560, 5895).size());
    setStyleSheet(QStringLiteral("FrmSelectBase { background-color: #2b3f5f; }"));
    Label[3] = Titre(this, QStringLiteral("Vididav"), QStringLiteral("Arial"), 24,
                     Twips(960, 360, 2655, 555));
    Label[2] = Titre(this, QStringLiteral("Sélectionnez la base et la station"),
                     QStringLiteral("Arial"), 15.75, Twips(1560, 1200, 4950, 360));
    Label[0] = Titre(this, QStringLiteral("Base:"), QStringLiteral("Sans Serif"), 9.75,
                     Twips(960, 2160, 615, 240));
    Label[1] = Titre(this, QStringLiteral("Station"), QStringLiteral("Sans Serif"), 9.75,
                     Twips(960, 3060, 735, 240));
    Label[1]->hide();
    ComboBase = new QComboBox(this);
    ComboBase->setObjectName(QStringLiteral("ComboBase"));
    ComboBase->setGeometry(Twips(2220, 2580, 4335, 315));
    ComboStation = new QComboBox(this);
    ComboStation->setObjectName(QStringLiteral("ComboStation"));
    ComboStation->setGeometry(Twips(2220, 3480, 4335, 315));
    ComboStation->hide();
    CommandFermer[1] = new QPushButton(QStringLiteral("Quitter"), this);
    CommandFermer[1]->setGeometry(Twips(5040, 5340, 1155, 375));
    CommandFermer[0] = new QPushButton(QStringLiteral("Valider"), this);
    CommandFermer[0]->setGeometry(Twips(6300, 5340, 1095, 375));
    CommandFermer[0]->setDefault(true);
    for (QPushButton* b : CommandFermer)
        b->setStyleSheet(QStringLiteral("background-color: rgb(128, 144, 177);"));
    connect(CommandFermer[0], &QPushButton::clicked, this, [this] { CommandFermer_Click(0); });
    connect(CommandFermer[1], &QPushButton::clicked, this, [this] { CommandFermer_Click(1); });
    // Fires for changes made by code too, so filling the list in ChoisirBaseFenetre already loads
    // stations. ComboStation must exist before this point.
    connect(ComboBase, &QComboBox::currentIndexChanged, this, [this](int) { ComboBase_Click(); });
}

void FrmSelectBase::ComboBase_Click() {
    const QString tag = QStringLiteral("FrmSelectBase:ComboBase_Click");
    int slot = -1;
    Guarded(tag, 1, [&] {
        // The item data holds the slot, which can differ from the position in the list; the
        // position serves only when an item has no data.
        slot = ComboBase->currentData().isValid() ? ComboBase->currentData().toInt()
                                                  : ComboBase->currentIndex();
    });
    Guarded(tag, 2, [&] { ComboStation->clear(); });
    // An emptied base list gives -1: the stations are already cleared and there is no ini file to
    // read.
    if (slot < 0) return;
    QString sys;
    Guarded(tag, 3, [&] { sys = DetermineFichierSysteme(qint16(slot)); });
    qint32 nombre = 0;
    Guarded(tag, 4, [&] {
        nombre = ValeurOption(LectureIni(sys, QStringLiteral("Base_01"),
                                         QStringLiteral("NbStation"), QStringLiteral("1")));
        // The count must fit in 16 bits. For 40000, nombre goes back to 0 before Fail is called,
        // so the loop below adds no station.
        if (nombre > 32767 || nombre < -32768) {
            nombre = 0;
            Fail(ErrOverflow, QStringLiteral("Overflow"));
        }
    });
    for (qint32 i = 1; i <= nombre; ++i)
        Guarded(tag, 5, [&] {
            ComboStation->addItem(
                LectureIni(sys, QStringLiteral("Base_01_Station_") + N2S(i, 2, QStringLiteral("0")),
                           QStringLiteral("Lib"), QStringLiteral("Station %1").arg(i)));
        });
    Guarded(tag, 6, [&] {
        if (ComboStation->count() > 0) ComboStation->setCurrentIndex(0);
    });
}

void FrmSelectBase::CommandFermer_Click(int index) {
    Guarded(QStringLiteral("FrmSelectBase:CommandFermer_Click"), 1, [&] {
        if (index == 0) {
            const int pos = ComboBase->currentIndex();
            // With slots 0 and 4 listed, confirming the second entry stores 4, not 1. Confirming
            // with nothing selected stores -1, the same value as "Quitter".
            NoBaseChoisie = pos < 0 ? qint16(-1)
                                    : qint16(ComboBase->currentData().isValid()
                                                 ? ComboBase->currentData().toInt()
                                                 : pos);
        } else {
            NoBaseChoisie = -1;
        }
    });
    // Set before done(), so that a reject or close event arriving later leaves NoBaseChoisie as
    // stored above.
    parBouton_ = true;
    done(index == 0 ? QDialog::Accepted : QDialog::Rejected);
}

void FrmSelectBase::reject() {
    // Escape is the "Quitter" button.
    if (!parBouton_) {
        // This comes back through done(), not through reject(), so there is no recursion.
        CommandFermer_Click(1);
        return;
    }
    QDialog::reject();
}

void FrmSelectBase::closeEvent(QCloseEvent* event) {
    Guarded(QStringLiteral("FrmSelectBase:Form_QueryUnload"), 1, [&] {
        // A close that did not come through CommandFermer_Click counts as no choice.
        if (!parBouton_) NoBaseChoisie = -1;
    });
    event->accept();
}

void ChoisirBaseFenetre(const QList<BaseAChoisir>& Bases, int Preselection) {
    FrmSelectBase chooser;
    chooser.ComboBase->clear();
    for (const BaseAChoisir& b : Bases) chooser.ComboBase->addItem(b.Nom, b.Slot);
    if (chooser.ComboBase->count() > 0) chooser.ComboBase->setCurrentIndex(Preselection);
    // Zero answers at once without showing the window, a positive value is the wait in
    // milliseconds, and a negative one waits for the operator without limit.
    const qint32 delai = DelaiReponseSansOperateur();
    if (delai == 0) {
        // Nobody can choose: the base offered is taken, as "OK" would.
        SignalerBoiteSansOperateur(QStringLiteral("Choose the base: '") + chooser.ComboBase->currentText() +
                                       QStringLiteral("' taken"),
                                   QStringLiteral("OK"));
        chooser.CommandFermer_Click(0);
        return;
    }
    // Declared after chooser, so it is destroyed first and cannot fire on a dead window. When it
    // fires during exec(), it confirms the entry selected at that moment, which may no longer be
    // the preselected one.
    QTimer sansReponse;
    if (delai > 0) {
        sansReponse.setSingleShot(true);
        QObject::connect(&sansReponse, &QTimer::timeout, &chooser, [&chooser] {
            TraceLog(QStringLiteral("Choose the base: '") + chooser.ComboBase->currentText() +
                     QStringLiteral("' taken by itself: nobody at the screen"));
            chooser.CommandFermer_Click(0);
        });
        sansReponse.start(delai);
    }
    chooser.exec();
}

}  // namespace dz
