#!/usr/bin/env python3
"""Writes the expected bytes of the end-to-end delivery tests.

The files are built here line by line from the written formats of the
customer file, the hand-over files and the printed papers, for the test
installation that tests/e2e/delivery.bash lays out and the keys it types,
and for the headless delivery of the package's test (debian/tests/delivery):
the same installation and keys, but only the modules of GRAFIK marked, on
one large diskette (the files named *-one-group.*).
They are checked in; run this only when the scenario changes, and review
the difference byte by byte.

The printer files hold @DATE@ (D.M.YYYY) and @TIME@ (H:MM:SS) where the
program prints the date and time of the run; the test puts the run's date
in and masks the time.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CRLF = b'\r\n'
FF = b'\x0c'
ESC_C = lambda n: b'\x1bC' + bytes([n])
DATE = b'@DATE@'
TIME = b'@TIME@'


def cp(s):
    return s.encode('cp437')


def lines(*ls):
    return b''.join(cp(l) + CRLF if isinstance(l, str) else l + CRLF for l in ls)


def customer(edition):
    return [
        '104711',                  # 1 CustomerNo
        'Firma',                   # 2 Salutation
        'Ingenieurbüro Müller',    # 3 Name1
        '& Söhne GmbH',            # 4 Name2
        'Hauptstraße 12',          # 5 Street
        '70173 Stuttgart',         # 6 City
        '0711 2345-0' if edition == 1 else '',   # 7 Phone (edition 2: preset 0 left alone)
        '/2345-99' if edition == 1 else '',      # 8 Fax (edition 2: preset / left alone)
        '3' if edition == 1 else '5',            # 9 DiskFormat
        'K',                       # 10 Identifier
        'HP7',                     # 11 OutputDevice (typed hp7)
        'SUM',                     # 12 InputDevice (typed sum)
        '1' if edition == 1 else '2',            # 13 OutputPort
        '2' if edition == 1 else '1',            # 14 InputPort
        'Ang. 93/17',              # 15 Reference
        'KM',                      # 16 Clerk
    ]


def kun(edition):
    return lines(*customer(edition))


# --- hand-over files -------------------------------------------------------

def fmt_name(name):
    if '.' in name:
        p = name.index('.') + 1
        base = name[:p - 1] + ' ' * max(0, 9 - p)
        ext = name[p:].ljust(3)
    else:
        base = name.ljust(8)
        ext = '   '
    return base + '.' + ext


def entry(name, stamp):
    date, time = stamp
    return '   ' + fmt_name(name) + '  ' + date + '  ' + time


LIB = ('05.03.1993', '08:04:06')    # stamp of every library file
STAMPED = ('28.11.1994', '16:45:30')  # stamp the test's module program gives LIZENZ.TXT

GROUP1 = 'GRAFIK      '
GROUP2 = 'TEXT        '
GROUP1_FILES = [('ALPHA.DAT', LIB), ('ALPHA.TXT', LIB), ('GAMMA.DAT', LIB),
                ('LIZENZ.TXT', STAMPED), ('PLOT.CFG', LIB)]
GROUP2_FILES = [('LIZENZ.TXT', STAMPED), ('README', LIB), ('SILBEN.DAT', LIB),
                ('WOERTER.LEX', LIB)]


def block(group, disks, files):
    out = cp('Programmgruppe: ' + group + '(' + str(disks) + '  Disketten)') + CRLF
    out += cp('---------------') + CRLF + CRLF
    col = 1
    for name, stamp in files:
        out += cp(entry(name, stamp))
        if col < 3:
            out += cp('   │')
            col += 1
        else:
            out += cp('  ') + CRLF
            col = 1
    return out + CRLF * 3


AZ = block(GROUP1, 2, GROUP1_FILES) + block(GROUP2, 1, GROUP2_FILES)
AZ_ONE = block(GROUP1, 1, GROUP1_FILES)

# The diskettes in the order of their labels.
DISKS = [(GROUP1, 'Diskette 1 von 2'), (GROUP1, 'Diskette 2 von 2'), (GROUP2, 'Diskette 1 von 1')]
DISKS_ONE = [(GROUP1, 'Diskette 1 von 1')]


def eti(disks):
    return lines(*(l for group, text in disks for l in (group, text, '\x0c')))


ETI = eti(DISKS)
ETI_ONE = eti(DISKS_ONE)

LS_ZORVA = [' 3 Disketten mit folgendem Inhalt:',
            '   *  Grafik-Grundmodul',
            '   *  Grafik-Plotausgabe',
            '   *  Wörterbuch und Silbentrennung']
LS_ZORVA_ONE = [' 1 Disketten mit folgendem Inhalt:',
                '   *  Grafik-Grundmodul',
                '   *  Grafik-Plotausgabe']
LS_BY_HAND = [' 1 Handbuch ZORVA, gebunden', '12 Schulungstag vor Ort']
LS = lines(*(LS_ZORVA + LS_BY_HAND))
LS_ONE = lines(*(LS_ZORVA_ONE + LS_BY_HAND))

# --- printed papers ----------------------------------------------------------

LINE_A = ' ' * 6 + 'X' * 28
LINE_B = ' ' * 6 + 'X' + ' ' * 26 + 'X'
LINE_C = ' ' * 6 + 'X ' + 'X' * 24 + ' X'
TEST_LABEL = lines(LINE_A, LINE_B, LINE_C, LINE_C, LINE_C, LINE_B, LINE_A) + FF


def diskette_labels(edition, kunde, disks):
    margin = ' ' * (7 if edition == 1 else 9)
    rule = ' ' * 7 + '-' * 26 if edition == 1 else ' ' * 8 + '-' * 23
    out = b''
    for group, text in disks:
        out += CRLF * 3
        out += lines(margin + group, margin + text, rule)
        out += cp(margin) + DATE + cp('     #' + kunde[0] + '#') + CRLF
        out += FF  # the record's third line, sent unchanged
    return out


def address_label(kunde):
    return (lines('', ' ') + lines(*(' ' * 7 + kunde[i] for i in (1, 2, 3, 4))) +
            cp(' ' * 7 + kunde[5]) + FF)


def summary_label(edition, kunde):
    m = ' ' * (7 if edition == 1 else 8)
    caption = 'Kennung    : ' if edition == 1 else 'Dongle-Typ : '
    return (lines('', ' ', m + kunde[2], m + kunde[3], m + 'Disk-Format: ' + kunde[8],
                  m + caption + kunde[9]) +
            cp(m) + DATE + cp(' / ' + kunde[15]) + CRLF + FF)


def box(text):
    return lines(' ' * 45 + '┌' + '─' * 25 + '┐', ' ' * 45 + text, ' ' * 45 + '└' + '─' * 25 + '┘')


def delivery_note(kunde, ls_lines):
    out = CRLF * 9 + box('│ L I E F E R S C H E I N │')
    out += lines(*(' ' * 10 + kunde[i] for i in (1, 2, 3, 4)), ' ' * 10, ' ' * 10 + kunde[5])
    out += CRLF * 4
    out += cp(' ' * 10 + 'Datum: ') + DATE + cp(' ' * 7 + 'Bezug: ' + kunde[14] + ' ' * 7 +
                                                 'Bearbeiter: ' + kunde[15]) + CRLF
    out += CRLF * 3
    out += lines(' ' * 10 + 'Sie erhalten anbei gemäß unseren Geschäftsbedingungen')
    out += CRLF * 2
    out += lines(*(' ' * 13 + l for l in ls_lines))
    return out + FF


def customer_sheet(edition, kunde, ls_lines, az):
    k = kunde
    out = CRLF * 5 + box('│ K u n d e n - I n f o   │')
    out += lines(' ' * 10 + 'Lizenznr/Kundennr: ' + k[0],
                 ' ' * 10,
                 ' ' * 10 + 'Kundenanschrift:' + ' ' * 3 + k[1],
                 ' ' * 10 + '-' * 16 + ' ' * 3 + k[2] + ' ' + k[3],
                 ' ' * 29 + k[4],
                 ' ' * 29 + k[5],
                 ' ' * 19 + 'Telefon:' + ' ' * 2 + k[6],
                 ' ' * 19 + 'Telefax:' + ' ' * 2 + k[7],
                 ' ' * 10,
                 ' ' * 10 + 'Technische Daten:' + ' ' * 2 + 'Ausgabegerät..........: ' + k[10],
                 ' ' * 10 + '-' * 17 + ' ' * 7 + 'an Port..........: ' + k[12],
                 ' ' * 29 + 'Eingabegerät..........: ' + k[11],
                 ' ' * 34 + 'an Port..........: ' + k[13],
                 ' ' * 29 + 'Diskettenformat.......: ' + k[8],
                 ' ' * 29 + ('Kennung...............: ' if edition == 1 else
                             'Typ...................: ') + k[9],
                 ' ' * 10)
    out += cp(' ' * 10 + 'Bearbeitung:' + ' ' * 7 + 'Letzte Bearbeitung....: ') + DATE + CRLF
    out += cp(' ' * 10 + '-' * 12 + ' ' * 31) + TIME + CRLF
    out += lines(' ' * 29 + 'durch.................: ' + k[15], ' ' * 10, ' ' * 10)
    out += lines(' ' * 10 + 'Lieferumfang:' + ' ' * 4 + ls_lines[0],
                 ' ' * 10 + '-' * 13 + ' ' * 4 + ls_lines[1],
                 *(' ' * 27 + l for l in ls_lines[2:]))
    out += CRLF * 2
    out += lines(' ' * 10 + 'Im Einzelnen handelt es sich dabei um die folgenden Dateien:',
                 ' ' * 10 + '-' * 60)
    margin = cp(' ' * (10 if edition == 1 else 9))
    for line in az.split(CRLF)[:-1]:
        out += margin + b'\x0f' + line + b'\x12' + CRLF
    return out + FF * (1 if edition == 1 else 2)


def lpt1_edition1(k, ls_zorva, az, disks):
    ls_lines = ls_zorva + LS_BY_HAND
    out = b'\x00'                       # readiness test
    out += ESC_C(8) + TEST_LABEL * 2    # Enter, Enter, then X at the label prompt
    out += ESC_C(8) + diskette_labels(1, k, disks)
    out += address_label(k) * 2 + summary_label(1, k) + FF
    out += ESC_C(72) + delivery_note(k, ls_lines) * 2 + customer_sheet(1, k, ls_lines, az)
    return out


def printers(edition):
    k = customer(edition)
    if edition == 1:
        return {'LPT1-edition1.PRN': lpt1_edition1(k, LS_ZORVA, AZ, DISKS),
                'LPT1-edition1-one-group.PRN': lpt1_edition1(k, LS_ZORVA_ONE, AZ_ONE, DISKS_ONE)}
    ls_lines = LS_ZORVA + LS_BY_HAND
    note = delivery_note(k, ls_lines)
    sheet = customer_sheet(edition, k, ls_lines, AZ)
    lpt1 = b'\x00' + address_label(k) * 2 + note * 2 + sheet * 2
    lpt2 = b'\x00' + ESC_C(8) + diskette_labels(2, k, DISKS) + summary_label(2, k) + FF
    return {'LPT1-edition2.PRN': lpt1, 'LPT2-edition2.PRN': lpt2}


def main():
    out = {
        'ZORVA-edition1.KUN': kun(1),
        'ZORVA-edition2.KUN': kun(2),
        'ZORVA.AZ': AZ,
        'ZORVA.ETI': ETI,
        'ZORVA.LS': LS,
        'ZORVA-one-group.AZ': AZ_ONE,
        'ZORVA-one-group.ETI': ETI_ONE,
        'ZORVA-one-group.LS': LS_ONE,
        'KALIBRO-1.PRN': ESC_C(8) + TEST_LABEL,
        'KALIBRO-3.PRN': ESC_C(8) + TEST_LABEL * 3,
        'KALIBRO-4.PRN': ESC_C(8) + TEST_LABEL * 4,
    }
    out.update(printers(1))
    out.update(printers(2))
    for name, data in out.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
