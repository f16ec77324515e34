{ A cover template peer built on Free Pascal's component stream writer and reader (TWriter,
  TReader), which share the value encoding of cover templates.

    FctPeer write ITEMS.txt OUT.fct   items, one a line with "|" between the fields, to a template
    FctPeer read IN.fct               the items of a template, one a line, until the first one
                                      that cannot be read }
program FctPeer;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils;

const
  FieldCount = 17;

procedure WriteItems(const ItemsFile, OutFile: string);
var
  Lines, Fields: TStringList;
  Stream: TFileStream;
  W: TWriter;
  I, F: Integer;
begin
  Lines := TStringList.Create;
  Fields := TStringList.Create;
  Fields.Delimiter := '|';
  Fields.StrictDelimiter := True;
  Stream := TFileStream.Create(OutFile, fmCreate);
  W := TWriter.Create(Stream, 1024);
  try
    Lines.LoadFromFile(ItemsFile);
    for I := 0 to Lines.Count - 1 do
    begin
      Fields.DelimitedText := Lines[I];
      if Fields.Count <> FieldCount then
        raise Exception.Create('line ' + IntToStr(I + 1) + ': not 17 fields');
      W.WriteListBegin;
      for F := 0 to FieldCount - 1 do
        case F of
          5, 6: W.WriteString(Fields[F]);
          8, 9, 10: W.WriteBoolean(Fields[F] = '1');
        else
          W.WriteInteger(StrToInt(Fields[F]));
        end;
      W.WriteListEnd;
    end;
  finally
    W.Free;
    Stream.Free;
    Fields.Free;
    Lines.Free;
  end;
end;

procedure ReadItems(const InFile: string);
var
  Stream: TFileStream;
  R: TReader;
  Line: string;
  F: Integer;
begin
  Stream := TFileStream.Create(InFile, fmOpenRead);
  R := TReader.Create(Stream, 1000);
  try
    try
      while True do
      begin
        R.ReadListBegin;
        Line := '';
        for F := 0 to FieldCount - 1 do
        begin
          if F > 0 then
            Line := Line + '|';
          case F of
            5, 6: Line := Line + R.ReadString;
            8, 9, 10: if R.ReadBoolean then Line := Line + '1' else Line := Line + '0';
          else
            Line := Line + IntToStr(R.ReadInteger);
          end;
        end;
        R.ReadListEnd;
        WriteLn(Line);
      end;
    except
      on Exception do ; { the end of the file, or damage: the items before it are out }
    end;
  finally
    R.Free;
    Stream.Free;
  end;
end;

begin
  if (ParamCount = 3) and (ParamStr(1) = 'write') then
    WriteItems(ParamStr(2), ParamStr(3))
  else if (ParamCount = 2) and (ParamStr(1) = 'read') then
    ReadItems(ParamStr(2))
  else
  begin
    WriteLn(StdErr, 'usage: FctPeer write ITEMS.txt OUT.fct | FctPeer read IN.fct');
    Halt(2);
  end;
end.
