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
</context>
</TS>
