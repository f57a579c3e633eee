#include "tasks/udp_upload_queue.h"

#include "core/errors.h"
#include "tasks/launch_queues.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"

namespace dz {

namespace {

constexpr int kColNumero = 1;
constexpr int kColPriorite = 19;
constexpr int kColCommandeUDP = 53;

}  // namespace

void UDPDataArrival(const QString& Texte) {
    const QString tag = QStringLiteral("LIB_UL:UDPDataArrival");
    // Rows without a command hold an empty cell: a blank datagram must not
    // launch them all.
    if (Texte.trimmed().isEmpty()) return;

    int lignes = 0;
    if (!Guarded(tag, 1, [&] {
            FpSpread& t = fpSpreadUL();
            t.SetSheet(1);
            lignes = t.MaxRows();
        }))
        return;

    // A commanded task runs as an automatic one, like a timed launch: same
    // entry kind, same log line.
    const Producteur udp{QStringLiteral(" |Auto: True |Priority: High"),
                         QStringLiteral(" |Auto: True |Priority: Low"), false,
                         QStringLiteral("UDP order")};

    // One guard per row: a row that cannot be read is passed over and the
    // others still answer the command.
    for (int r = 1; r <= lignes; ++r) {
        Guarded(tag, 2, [&] {
            FpSpread& t = fpSpreadUL();
            // The sender names the task by its exact text: no trimming, no
            // folding, so "START NEWS" never launches the "START" task.
            if (t.GetText(kColCommandeUDP, r) != Texte) return;
            if (!LigneValideUL(r)) return;
            // A task already waiting or running is left alone, silently: a
            // command repeated before the run starts queues it once.
            AjouterALaFile(FileUL(), t.GetText(kColNumero, r), t.GetText(kColPriorite, r), udp);
        });
    }
}

}  // namespace dz
