 3 Disketten mit folgendem Inhalt:
   *  Grafik-Grundmodul
   *  Grafik-Plotausgabe
   *  W”rterbuch und Silbentrennung
 1 Handbuch ZORVA, gebunden
12 Schulungstag vor Ort
