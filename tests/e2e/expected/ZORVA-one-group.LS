 1 Disketten mit folgendem Inhalt:
   *  Grafik-Grundmodul
   *  Grafik-Plotausgabe
 1 Handbuch ZORVA, gebunden
12 Schulungstag vor Ort
