@ECHO OFF
REM T„gliche Datensicherung auf Diskette
SICHERN C:\DATEN A: /V
