<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="it">
<context>
    <name>DiskItemDelegate</name>
    <message>
        <source>%1 GB disponibili su %2 GB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Open</source>
        <translation>Apri</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Sei sicuro di voler chiudere l&apos;applicazione?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NewDeviceWizard</name>
    <message>
        <source>Orvex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>32 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>64 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>128 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvex Stage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvex Mini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Avanti</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Indietro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creazione Talvo in corso...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>non supportato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crea %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seleziona il modello e la capacità che vuoi simulare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Se vuoi, inserisci un nome per identificare questo %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scrivi qui il nome del tuo %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Riepilogo del tuo %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verrà creato nella memoria:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Un %1 è già presente nella memoria USB, vuoi sovrascriverlo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tutti i dati precedenti andranno persi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attenzione</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Non è stato possibile creare %1, controlla che la memoria USB sia formattata correttamente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chiudi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Non è stato possibile creare %1 su questa memoria USB.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Il motivo è scritto nel log del programma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torna al riepilogo per riprovare, oppure chiudi.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SimulatorForm</name>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inserisci una memoria USB e crea il tuo %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Se la memoria USB non viene rilevata rimuovila e inseriscila nuovamente</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emulatore %1 %2%3GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adesso puoi utilizzare il tuo %1 con il Orvex Manager.
Terminate le modifiche premi STOP prima di rimuovere la memoria USB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 avviato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ora puoi rimuovere la memoria USB oppure premi AVVIA per continuare ad utilizzare %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 non avviato</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Avvia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rilevata la memoria</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>premi il tasto CREA per iniziare ad usarla come %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La memoria USB non contiene dati Orvex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crea</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nessuna memoria USB rilevata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rileva</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I dati del %1 su questa memoria non possono essere letti. Premi il tasto CREA per crearne uno nuovo: i dati presenti andranno persi</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>La memoria USB contiene dati Orvex che non possono essere letti</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
