<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="it">
<context>
    <name>DiskItemDelegate</name>
    <message>
        <source>%1 GB disponibili su %2 GB</source>
        <translation>%1 GB available of %2 GB</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Sei sicuro di voler chiudere l&apos;applicazione?</source>
        <translation>Are you sure you want to quit the application?</translation>
    </message>
</context>
<context>
    <name>NewDeviceWizard</name>
    <message>
        <source>Orvex</source>
        <translation>Orvex</translation>
    </message>
    <message>
        <source>32 GB</source>
        <translation>32 GB</translation>
    </message>
    <message>
        <source>64 GB</source>
        <translation>64 GB</translation>
    </message>
    <message>
        <source>128 GB</source>
        <translation>128 GB</translation>
    </message>
    <message>
        <source>Orvex Stage</source>
        <translation>Orvex Stage</translation>
    </message>
    <message>
        <source>1 TB</source>
        <translation>1 TB</translation>
    </message>
    <message>
        <source>Orvex Mini</source>
        <translation>Orvex Mini</translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Avanti</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Indietro</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Crea</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Creazione Talvo in corso...</source>
        <translation>Creating Talvo...</translation>
    </message>
    <message>
        <source>USB Drive</source>
        <translation>USB Drive</translation>
    </message>
    <message>
        <source>non supportato</source>
        <translation>not supported</translation>
    </message>
    <message>
        <source>Crea %1</source>
        <translation>Create %1</translation>
    </message>
    <message>
        <source>Seleziona il modello e la capacità che vuoi simulare</source>
        <translation>Select the model and the capacity you want to simulate</translation>
    </message>
    <message>
        <source>Se vuoi, inserisci un nome per identificare questo %1</source>
        <translation>If you like, enter a name to identify this %1</translation>
    </message>
    <message>
        <source>Scrivi qui il nome del tuo %1</source>
        <translation>Type the name of your %1 here</translation>
    </message>
    <message>
        <source>Riepilogo del tuo %1</source>
        <translation>Summary of your %1</translation>
    </message>
    <message>
        <source>Verrà creato nella memoria:</source>
        <translation>It will be created on the drive:</translation>
    </message>
    <message>
        <source>Un %1 è già presente nella memoria USB, vuoi sovrascriverlo?</source>
        <translation>A %1 is already on the USB drive. Do you want to overwrite it?</translation>
    </message>
    <message>
        <source>Tutti i dati precedenti andranno persi</source>
        <translation>All previous data will be lost</translation>
    </message>
    <message>
        <source>Attenzione</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Non è stato possibile creare %1, controlla che la memoria USB sia formattata correttamente</source>
        <translation>%1 could not be created. Check that the USB drive is formatted correctly</translation>
    </message>
    <message>
        <source>Chiudi</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Non è stato possibile creare %1 su questa memoria USB.</source>
        <translation>%1 could not be created on this USB drive.</translation>
    </message>
    <message>
        <source>Il motivo è scritto nel log del programma.</source>
        <translation>The reason is written in the program&apos;s log.</translation>
    </message>
    <message>
        <source>Torna al riepilogo per riprovare, oppure chiudi.</source>
        <translation>Go back to the summary to try again, or close.</translation>
    </message>
</context>
<context>
    <name>SimulatorForm</name>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Inserisci una memoria USB e crea il tuo %1</source>
        <translation>Insert a USB drive and create your %1</translation>
    </message>
    <message>
        <source>Se la memoria USB non viene rilevata rimuovila e inseriscila nuovamente</source>
        <translation>If the USB drive is not detected, remove it and insert it again</translation>
    </message>
    <message>
        <source>Emulatore %1 %2%3GB</source>
        <translation>Emulator %1 %2%3GB</translation>
    </message>
    <message>
        <source>Adesso puoi utilizzare il tuo %1 con il Orvex Manager.
Terminate le modifiche premi STOP prima di rimuovere la memoria USB</source>
        <translation>You can now use your %1 with Orvex Manager.
When you have finished, press STOP before removing the USB drive</translation>
    </message>
    <message>
        <source>%1 avviato</source>
        <translation>%1 running</translation>
    </message>
    <message>
        <source>Ora puoi rimuovere la memoria USB oppure premi AVVIA per continuare ad utilizzare %1</source>
        <translation>You can now remove the USB drive, or press START to keep using %1</translation>
    </message>
    <message>
        <source>%1 non avviato</source>
        <translation>%1 not running</translation>
    </message>
    <message>
        <source>Avvia</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>USB Drive</source>
        <translation>USB Drive</translation>
    </message>
    <message>
        <source>Rilevata la memoria</source>
        <translation>Drive detected</translation>
    </message>
    <message>
        <source>premi il tasto CREA per iniziare ad usarla come %1</source>
        <translation>press CREATE to start using it as a %1</translation>
    </message>
    <message>
        <source>La memoria USB non contiene dati Orvex</source>
        <translation>The USB drive holds no Orvex data</translation>
    </message>
    <message>
        <source>Crea</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Nessuna memoria USB rilevata</source>
        <translation>No USB drive detected</translation>
    </message>
    <message>
        <source>Rileva</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>I dati del %1 su questa memoria non possono essere letti. Premi il tasto CREA per crearne uno nuovo: i dati presenti andranno persi</source>
        <translation>The %1 data on this drive cannot be read. Press CREATE to make a new one: the data on it will be lost</translation>
    </message>
    <message>
        <source>La memoria USB contiene dati Orvex che non possono essere letti</source>
        <translation>The USB drive holds Orvex data that cannot be read</translation>
    </message>
</context>
</TS>
